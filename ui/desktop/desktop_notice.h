// A desktop notification (org.freedesktop.Notifications) with a button that
// brings the window back. Nothing happens, and nothing is reported, when the
// bus or the notification service is missing.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace desktop {

class DesktopNotice : public QObject {
  Q_OBJECT

 public:
  // desktopId: the desktop file's name without ".desktop" (the service may
  // show its icon and name); icon: an icon name of the theme.
  DesktopNotice(const QDBusConnection& session, const QString& appName, const QString& desktopId,
                QObject* parent = nullptr);
  ~DesktopNotice() override;

  // Shows the notice, in place of the one shown before if it is still up.
  // actionLabel names the button; a click on the notice itself does the same.
  void Show(const QString& summary, const QString& body, const QString& actionLabel);

  // The id the service gave the notice shown last; 0 while none is up.
  uint shownId() const { return shownId_; }

 signals:
  // The user chose the notice or its button: the window should come up.
  void activated();

 private slots:
  void OnActionInvoked(uint id, const QString& key);
  void OnClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  QString appName_;
  QString desktopId_;
  uint shownId_ = 0;
  quint64 serial_ = 0;  // of the last Show, so that a late reply is not taken for a newer one
};

// The name of the notice's own button in the Notify call.
inline constexpr char kNoticeShowAction[] = "show-window";

}  // namespace desktop
