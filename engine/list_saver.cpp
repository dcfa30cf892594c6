/*
 * Writes the newest offered text to path_ from a background thread, merging bursts into one write.
 * Offer stores the text under mutex_ and wakes Run, which swaps it out, writes it, then sleeps the
 * interval. WriteNow writes on the caller's thread and drops any pending text. Stop writes what
 * still waits, then joins.
 */
#include "engine/list_saver.h"

#include "app/core/run_log.h"
#include "engine/list_store.h"

namespace engine {

// thread_ is declared last, so every member Run reads exists before it starts.
ListSaver::ListSaver(std::string path, std::chrono::milliseconds interval)
    : path_(std::move(path)), interval_(interval), thread_([this] { Run(); }) {}

ListSaver::~ListSaver() { Stop(); }

void ListSaver::Offer(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unchanged snapshot is dropped here, so it costs no write.
    if (stop_ || text == last_) return;
    last_ = text;
    pending_ = text;
    dirty_ = true;
  }
  wake_.notify_all();
}

bool ListSaver::WriteNow(const std::string& text) {
  // Taken before mutex_, in the same order Run uses, so a write already under way finishes first.
  std::lock_guard<std::mutex> write(writeMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = text;
    pending_.clear();
    dirty_ = false;
  }
  return Write(text);
}

void ListSaver::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int ListSaver::Writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

bool ListSaver::Write(const std::string& text) {
  const bool ok = WriteListsFile(path_, text);
  if (!ok) app::RunLog("lists: the save %s could not be written", path_.c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  ++writes_;
  return ok;
}

void ListSaver::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return dirty_ || stop_; });
    if (!dirty_) return;  // stopped with nothing waiting
    // Released for the disk write, so Offer is not held up by it.
    lock.unlock();
    {
      std::lock_guard<std::mutex> write(writeMutex_);
      std::string text;
      bool take = false;
      {
        std::lock_guard<std::mutex> again(mutex_);
        // A WriteNow may have taken it meanwhile.
        take = dirty_;
        dirty_ = false;
        text.swap(pending_);
      }
      if (take) Write(text);
    }
    // Offers arriving during this wait collect into one write of the newest text.
    lock.lock();
    // At most one write per interval; a stop ends the wait.
    wake_.wait_for(lock, interval_, [this] { return stop_; });
  }
}

}  // namespace engine
