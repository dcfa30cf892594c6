/*
 * Loads the pictures of skin controls, SVG documents and raster images, either by skin name or
 * from a full file-system path, and paints them fitted into a rectangle. Pictures found by skin
 * name are cached per path on the UI thread; full-path files are read fresh, shrunk as they are
 * read to the box they will fill. A raster file can also be read by a single background worker:
 * PendingPicture::Start queues a shared job, the worker reads it and posts the ready callback to
 * the UI thread, and Take either waits for that read or, when it has not started yet, withdraws it
 * and reads it on the calling thread. Icons come from an icon engine that repaints the picture for
 * each mode and state, in colours read from the control's properties. SetControlImage routes an
 * image string to a bkimage property, a button icon or a label pixmap.
 */
#include "app/ui/skin_image.h"

#include <QAbstractButton>
#include <QFile>
#include <QIconEngine>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QWidget>

#include <QCoreApplication>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "app/ui/skin.h"

namespace app {

// An SVG document drawn by Qt's renderer. Icons drawn in "currentColor" take
// the colour of the control (opaque; no colour asked for: black): the word is
// replaced in the document before it is rendered, one renderer per colour.
class SvgPicture {
 public:
  // Null when Qt cannot read the document.
  static std::shared_ptr<const SvgPicture> Load(const QByteArray& svg) {
    // The constructor is private, so std::make_shared cannot reach it. The colourless renderer
    // made here checks that the document is readable and supplies the viewBox, and it stays in the
    // map for later draws.
    auto picture = std::shared_ptr<SvgPicture>(new SvgPicture(svg));
    QSvgRenderer* plain = picture->RendererFor(QColor());
    if (!plain->isValid()) return nullptr;
    picture->viewBox_ = plain->viewBoxF();
    return picture;
  }

  QRectF viewBox() const { return viewBox_; }

  // Draws the part `source` (in viewBox units; empty: all of it) stretched
  // into `target`.
  void Render(QPainter* painter, const QRectF& target, const QRectF& source,
              const QColor& currentColor) const {
    QSvgRenderer* renderer = RendererFor(currentColor);
    // Renderers are shared by every draw in the same colour, so the view box is set on each call;
    // a previous draw may have left another part selected.
    renderer->setViewBox(source.isEmpty() ? viewBox_ : source);
    renderer->render(painter, target);
  }

 private:
  explicit SvgPicture(QByteArray svg)
      : svg_(std::move(svg)), usesCurrentColor_(svg_.contains("currentColor")) {}

  QSvgRenderer* RendererFor(const QColor& color) const {
    // Documents without "currentColor" share one renderer under key 0. Other documents key by
    // opaque colour, and an invalid colour falls back to black. Because qRgb sets alpha to 255,
    // black's key is not 0. Example: red gives key 0xffff0000, and "#ff0000" replaces the word.
    const QRgb key = !usesCurrentColor_ ? 0 : color.isValid() ? color.rgb() : qRgb(0, 0, 0);
    std::unique_ptr<QSvgRenderer>& renderer = renderers_[key];
    if (!renderer) {
      QByteArray text = svg_;
      if (usesCurrentColor_)
        text.replace("currentColor", QColor(key).name(QColor::HexRgb).toLatin1());
      renderer = std::make_unique<QSvgRenderer>(text);
    }
    return renderer.get();
  }

  QByteArray svg_;
  bool usesCurrentColor_;
  QRectF viewBox_;
  // Created lazily from const methods, hence mutable.
  mutable std::map<QRgb, std::unique_ptr<QSvgRenderer>> renderers_;  // UI thread only
};

namespace {

// Failed loads are stored too (a null vector or a null image), so a missing picture is not looked
// up again until ClearSkinPictureCache.
struct PictureCache {
  std::map<QString, std::shared_ptr<const SvgPicture>> vectors;
  std::map<QString, QImage> rasters;
};

PictureCache& Cache() {
  static PictureCache cache;  // UI thread only
  return cache;
}

std::shared_ptr<const SvgPicture> LoadVector(const QString& path) {
  auto& vectors = Cache().vectors;
  auto it = vectors.find(path);
  if (it != vectors.end()) return it->second;
  std::shared_ptr<const SvgPicture> image;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) image = SvgPicture::Load(file.readAll());
  vectors[path] = image;
  return image;
}

// QImage is implicitly shared, so returning the cached image does not copy its pixels.
QImage LoadSkinRaster(const QString& path) {
  auto& rasters = Cache().rasters;
  auto it = rasters.find(path);
  if (it != rasters.end()) return it->second;
  QImage image(path);
  rasters[path] = image;
  return image;
}

// Example: a 4000x3000 file for an 800x800 box is read as 1066x800, the smallest aspect-kept size
// that still covers the box. A file already within the box, an unknown size or an invalid box
// reads at full size.
QImage LoadFileRaster(const QString& path, QSize maxDevicePixels) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (maxDevicePixels.isValid() && size.isValid() &&
      (size.width() > maxDevicePixels.width() || size.height() > maxDevicePixels.height())) {
    // Read smaller at once; the result still covers the whole box.
    reader.setScaledSize(size.scaled(maxDevicePixels, Qt::KeepAspectRatioByExpanding));
  }
  return reader.read();
}

// Example: a 200x100 picture in a 100x100 target becomes 100x50 centred (top at 25) for contain,
// and 200x100 starting at x = -50 for cover; Paint clips the overflow. An empty picture size falls
// back to stretching.
QRectF FitRect(const QSizeF& picture, const QRectF& target, ImageFit fit) {
  if (fit == ImageFit::kStretch || picture.isEmpty()) return target;
  QSizeF size =
      picture.scaled(target.size(), fit == ImageFit::kContain ? Qt::KeepAspectRatio
                                                              : Qt::KeepAspectRatioByExpanding);
  QRectF r(QPointF(), size);
  r.moveCenter(target.center());
  return r;
}

class SkinIconEngine : public QIconEngine {
 public:
  SkinIconEngine(SkinPicture picture, IconColors colors)
      : picture_(std::move(picture)), colors_(std::move(colors)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    picture_.Paint(painter, rect, ImageFit::kContain, ColorFor(mode, state));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  // `size` is in device pixels already: the picture is drawn for them.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    // Rendering happens straight at device pixels, and the ratio is attached afterwards so Qt
    // draws the pixmap at its logical size.
    if (size.isEmpty()) return QPixmap();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      picture_.Paint(&p, QRectF(QPointF(), size), ImageFit::kContain, ColorFor(mode, state));
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new SkinIconEngine(picture_, colors_); }
  QString key() const override { return QStringLiteral("pelmar-skin"); }
  bool isNull() override { return picture_.IsNull(); }

 private:
  // Priority runs disabled, then checked, then hover or selected. A colour left invalid means none
  // was asked for, and normal may itself be invalid.
  QColor ColorFor(QIcon::Mode mode, QIcon::State state) const {
    if (mode == QIcon::Disabled && colors_.disabled.isValid()) return colors_.disabled;
    if (state == QIcon::On && colors_.checked.isValid()) return colors_.checked;
    if ((mode == QIcon::Active || mode == QIcon::Selected) && colors_.active.isValid())
      return colors_.active;
    return colors_.normal;
  }

  SkinPicture picture_;
  IconColors colors_;
};

}  // namespace

// Any name other than "stretch" or "cover", including an empty one, means contain.
ImageFit ImageFitFromName(const QString& name) {
  if (name == QLatin1String("stretch")) return ImageFit::kStretch;
  if (name == QLatin1String("cover")) return ImageFit::kCover;
  return ImageFit::kContain;
}

SkinPicture SkinPicture::Load(const ImageString& named, QSize maxDevicePixels) {
  SkinPicture picture;
  if (named.IsEmpty()) return picture;
  if (named.fullPath) {
    if (named.file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
      QFile file(named.file);
      if (file.open(QIODevice::ReadOnly)) picture.vector_ = SvgPicture::Load(file.readAll());
    } else {
      // The read box applies only without a source rectangle, because that rectangle is in the
      // file's own pixels and a shrunk read would misplace it.
      picture.raster_ =
          LoadFileRaster(named.file, named.source.isNull() ? maxDevicePixels : QSize());
    }
  } else {
    // An empty resolved path means the skin has no such picture, and the result stays null. The
    // ".svg" test here is case-sensitive, unlike the full-path test.
    const QString path = ResolveSkinPicture(named.file);
    if (path.endsWith(QLatin1String(".svg"))) {
      picture.vector_ = LoadVector(path);
    } else if (!path.isEmpty()) {
      picture.raster_ = LoadSkinRaster(path);
    }
  }
  if (!named.source.isNull()) picture.source_ = QRectF(named.source);
  return picture;
}

QSizeF SkinPicture::NaturalSize() const {
  // A source rectangle makes only that part count as the picture's size, which FitRect then
  // scales.
  if (!source_.isEmpty()) return source_.size();
  if (vector_) return vector_->viewBox().size();
  return QSizeF(raster_.size());
}

void SkinPicture::Paint(QPainter* painter, const QRectF& target, ImageFit fit,
                        const QColor& currentColor) const {
  if (IsNull() || target.isEmpty()) return;
  const QRectF place = FitRect(NaturalSize(), target, fit);
  painter->save();
  // The clip keeps a cover-fitted picture, which can be larger than the target, from painting
  // outside it.
  painter->setClipRect(target, Qt::IntersectClip);
  if (vector_) {
    vector_->Render(painter, place, source_, currentColor);
  } else {
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(place, raster_, source_.isEmpty() ? QRectF(raster_.rect()) : source_);
  }
  painter->restore();
}

// Shared by the PendingPicture, the worker queue and the posted callback, so whichever of them
// ends last frees it.
struct PendingPicture::Shared {
  ImageString named;  // set before the read is queued
  QSize box;
  std::function<void()> ready;      // UI thread only
  std::atomic<bool> cancelled{false};

  std::mutex mutex;
  std::condition_variable readEnded;
  bool done = false;  // guarded by mutex
  QImage image;       // guarded by mutex

  QImage Read() const {
    return LoadFileRaster(named.file, named.source.isNull() ? box : QSize());
  }
  // Waking every waiter lets a Take blocked on the UI thread continue once the worker or a
  // withdrawal has filled the image.
  void Finish(QImage read) {
    std::lock_guard<std::mutex> lock(mutex);
    image = std::move(read);
    done = true;
    readEnded.notify_all();
  }
};

namespace {

// The one worker that reads pictures of the file system, in the order asked.
class PictureReader {
 public:
  // receiver_ is created on the thread that builds the reader (the UI thread), so callbacks posted
  // to it run there.
  PictureReader() : receiver_(new QObject), worker_([this] { Run(); }) {}
  ~PictureReader() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
    // Jobs never started are finished empty, so a later Take, which finds no reader and only
    // waits, does not block forever.
    for (const auto& job : queue_) job->Finish(QImage());
    delete receiver_;  // drops what the worker posted and was not delivered
  }

  void Queue(std::shared_ptr<PendingPicture::Shared> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  // Takes a read back that the worker has not started.
  bool Withdraw(const PendingPicture::Shared* job) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->get() == job) {
        queue_.erase(it);
        return true;
      }
    }
    return false;
  }

 private:
  void Run() {
    for (;;) {
      std::shared_ptr<PendingPicture::Shared> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        // Stop is checked before the queue, so jobs still queued at shutdown are not read; the
        // destructor finishes them.
        if (stop_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      // A cancelled job is still finished, with an empty image, so anything waiting on it wakes.
      job->Finish(job->cancelled.load() ? QImage() : job->Read());
      QMetaObject::invokeMethod(
          receiver_,
          [job] {
            // Checked again on the UI thread, because Cancel may have run after the read ended but
            // before this callback was delivered.
            if (job->cancelled.load() || !job->ready) return;
            // The copy keeps the function alive if the callback cancels this picture, since Cancel
            // clears job->ready.
            const std::function<void()> ready = job->ready;
            ready();
          },
          Qt::QueuedConnection);
    }
  }

  QObject* const receiver_;  // of the UI thread; outlives the worker
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<PendingPicture::Shared>> queue_;  // guarded by mutex_
  bool stop_ = false;                                          // guarded by mutex_
  std::thread worker_;  // last: starts once the rest is made
};

// Created by the first Start and destroyed by StopPictureReader, which qAddPostRoutine runs as the
// application object is destroyed; that joins the worker while Qt still exists.
std::unique_ptr<PictureReader>& Reader() {
  static std::unique_ptr<PictureReader> reader;  // UI thread only
  return reader;
}

void StopPictureReader() { Reader().reset(); }

}  // namespace

std::shared_ptr<PendingPicture> PendingPicture::Start(const ImageString& named,
                                                      QSize maxDevicePixels,
                                                      std::function<void()> ready) {
  // Null means no worker read: skin names, empty paths, SVG files, and the case of no application
  // object to deliver the ready callback on.
  if (!named.fullPath || named.file.isEmpty() ||
      named.file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) ||
      !QCoreApplication::instance())
    return nullptr;
  if (!Reader()) {
    Reader() = std::make_unique<PictureReader>();
    qAddPostRoutine(StopPictureReader);
  }
  auto shared = std::make_shared<Shared>();
  shared->named = named;
  shared->box = maxDevicePixels;
  shared->ready = std::move(ready);
  Reader()->Queue(shared);
  return std::shared_ptr<PendingPicture>(new PendingPicture(std::move(shared)));
}

PendingPicture::~PendingPicture() { Cancel(); }

bool PendingPicture::Done() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->done;
}

SkinPicture PendingPicture::Take() {
  // A job still queued is read here on the calling thread rather than waiting behind other reads.
  // Otherwise the wait below ends when the worker finishes it.
  if (!Done() && Reader() && Reader()->Withdraw(shared_.get())) shared_->Finish(shared_->Read());
  SkinPicture picture;
  {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->readEnded.wait(lock, [this] { return shared_->done; });
    picture.raster_ = shared_->image;
  }
  // The source rectangle is applied again, since the worker returns only the image.
  if (!shared_->named.source.isNull()) picture.source_ = QRectF(shared_->named.source);
  return picture;
}

void PendingPicture::Cancel() {
  // The flag is set first, so a worker already reading this job finishes it without calling back.
  shared_->cancelled.store(true);
  shared_->ready = nullptr;
  if (Reader() && Reader()->Withdraw(shared_.get())) shared_->Finish(QImage());
}

// Pictures already handed out keep their data through shared pointers and implicit sharing; only
// later loads read the files again.
void ClearSkinPictureCache() {
  Cache().vectors.clear();
  Cache().rasters.clear();
}

IconColors IconColorsOf(const QWidget* widget) {
  IconColors colors;
  auto read = [&](const char* name, QColor* out) {
    const QVariant v = widget->property(name);
    // An absent property leaves the colour invalid, so that state falls back as in ColorFor.
    // Unparsable text also yields an invalid colour.
    if (v.isValid()) *out = QColor::fromString(v.toString());
  };
  read("iconColor", &colors.normal);
  read("iconColorChecked", &colors.checked);
  read("iconColorDisabled", &colors.disabled);
  read("iconColorHover", &colors.active);
  return colors;
}

QIcon SkinIcon(const ImageString& named, const IconColors& colors) {
  SkinPicture picture = SkinPicture::Load(named);
  if (picture.IsNull()) return QIcon();
  return QIcon(new SkinIconEngine(std::move(picture), colors));
}

// Returns whether the control now shows what was asked for; an empty string always succeeds. A
// bkimage property takes precedence over the button and label cases.
bool SetControlImage(QWidget* control, const QString& imageString) {
  if (!control) return false;
  const int bk = control->metaObject()->indexOfProperty("bkimage");
  if (bk >= 0) {
    control->setProperty("bkimage", imageString);
    return imageString.isEmpty() || control->property("hasImage").toBool();
  }
  const ImageString named = ParseImageString(imageString);
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    QIcon icon = named.IsEmpty() ? QIcon() : SkinIcon(named, IconColorsOf(button));
    button->setIcon(icon);
    return named.IsEmpty() || !icon.isNull();
  }
  if (auto* label = qobject_cast<QLabel*>(control)) {
    if (named.IsEmpty()) {
      label->setPixmap(QPixmap());
      return true;
    }
    const SkinPicture picture = SkinPicture::Load(named);
    if (picture.IsNull()) return false;
    const qreal dpr = label->devicePixelRatioF();
    // Example: a 40x20 label at device ratio 2 gets an 80x40 image. A label with no size yet uses
    // the picture's natural size. The label's text colour fills "currentColor".
    QSizeF size = label->size().isEmpty() ? picture.NaturalSize() : QSizeF(label->size());
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      picture.Paint(&p, QRectF(QPointF(), image.size()), ImageFit::kContain,
                    label->palette().color(label->foregroundRole()));
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(dpr);
    label->setPixmap(pixmap);
    return true;
  }
  return false;
}

}  // namespace app
