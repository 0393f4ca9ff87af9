#pragma once
// Message boxes of the viewer: the QMessageBox form of qirano::MessageBoxes.

#include <QPointer>
#include <QWidget>

#include "common/messagebox.h"

namespace qirano {

class QtMessageBoxes : public MessageBoxes {
  public:
    // The parent only centres the box; it may be null or go away meanwhile.
    explicit QtMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}

    MsgAnswer Show(const std::string& text, MsgButtons buttons = MsgButtons::Ok,
                   MsgIcon icon = MsgIcon::None) override;

    void SetParent(QWidget* parent) { parent_ = parent; }

    // Every message box of the viewer carries this caption.
    static const char* Caption() { return "Qirano PC Viewer"; }

  private:
    QPointer<QWidget> parent_;
};

}  // namespace qirano
