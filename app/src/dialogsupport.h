#pragma once
// Small pieces every camera dialog uses around its Qt-free logic: control ids,
// the wait cursor, placement by the screen's DPI, and blocking camera waits
// that keep the windows painted.

#include <QPointer>
#include <QSize>
#include <functional>

#include "common/messagebox.h"

class QObject;
class QWidget;

namespace qirano {

// Gives a control its numeric id: objectName "id<n>" and property "controlId".
// Tests and the main window find controls by it.
void SetControlId(QWidget* w, int id);
QString ControlName(int id);

// The wait cursor for the lifetime of the object.
class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// At 120 DPI a dialog keeps the size and place its layout gives it; at any
// other DPI it takes size96 and is centred on the desktop.
void PlaceForDpi(QWidget* dialog, int dpi, QSize size96);

// Runs f on a short-lived thread while the window thread keeps painting and
// running its timers but takes no user input, so no second camera exchange
// can start meanwhile. Returns when f has returned.
void RunWithoutFreezing(const std::function<void()>& f);

// Message boxes for logic that may speak from a worker (a download run with
// RunWithoutFreezing): a message from another thread is shown on `window`'s
// thread and the worker waits for the answer. Once the window is gone, such a
// message gets the answer of a closed box.
class WindowThreadBoxes : public MessageBoxes {
  public:
    WindowThreadBoxes(MessageBoxes& inner, QObject* window) : inner_(inner), window_(window) {}
    MsgAnswer Show(const std::string& text, MsgButtons buttons = MsgButtons::Ok,
                   MsgIcon icon = MsgIcon::None) override;
    // The window is going away: nothing more is shown, every question gets
    // the answer of a closed box (window thread only).
    void SetClosing() { closing_ = true; }

  private:
    MessageBoxes& inner_;
    QPointer<QObject> window_;
    bool closing_ = false;  // read and written on the window thread only
};

}  // namespace qirano
