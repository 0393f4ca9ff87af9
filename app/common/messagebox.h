#pragma once
// The one way the Qt-free code asks the user something. The viewer shows
// these as QMessageBox; tests script the answers and keep every text.

#include <string>

namespace qirano {

enum class MsgButtons { Ok, OkCancel, YesNo };
enum class MsgIcon { None, Information, Question, Exclamation };
enum class MsgAnswer { Ok, Cancel, Yes, No };

// What a box answers when the user closes it without choosing: Ok, Cancel or No.
inline MsgAnswer ClosedAnswer(MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::Ok:
            return MsgAnswer::Ok;
        case MsgButtons::OkCancel:
            return MsgAnswer::Cancel;
        case MsgButtons::YesNo:
            return MsgAnswer::No;
    }
    return MsgAnswer::Ok;
}

class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    // Shows a modal message with UTF-8 text and returns the button pressed.
    virtual MsgAnswer Show(const std::string& text, MsgButtons buttons = MsgButtons::Ok,
                           MsgIcon icon = MsgIcon::None) = 0;
};

}  // namespace qirano
