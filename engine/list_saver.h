// The thread that keeps the lists' save up to date: it is handed the newest
// text on its owner's thread and writes it, at most once per interval while
// texts keep coming, so a busy run does not write at every change.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace engine {

class ListSaver {
 public:
  ListSaver(std::string path, std::chrono::milliseconds interval);
  ~ListSaver();  // Stop()
  ListSaver(const ListSaver&) = delete;
  ListSaver& operator=(const ListSaver&) = delete;

  // The newest text; written within the interval. The same text as the last
  // one handed is nothing new.
  void Offer(const std::string& text);
  // Writes the text now, on the caller's thread; a text offered before it
  // is not written any more. False when the write failed.
  bool WriteNow(const std::string& text);
  // Writes what is still waiting, then ends and joins the thread.
  void Stop();

  // Writes made so far (tests).
  int Writes() const;

 private:
  void Run();
  bool Write(const std::string& text);  // under writeMutex_

  const std::string path_;
  const std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string last_;      // the last text handed in
  std::string pending_;   // waiting for the thread
  bool dirty_ = false;
  bool stop_ = false;
  int writes_ = 0;
  // One writer of the file at a time, in the order the texts came.
  std::mutex writeMutex_;
  std::thread thread_;
};

}  // namespace engine
