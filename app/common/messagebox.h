#pragma once
// The one way the Qt-free code asks the user something. The viewer shows
// these as QMessageBox; tests script the answers and keep every text.

#include <deque>
#include <string>
#include <vector>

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

// Records every message and answers from a script. With the script empty it
// answers as a user closing the box would: Ok, Cancel or No.
class ScriptedMessageBoxes : public MessageBoxes {
  public:
    struct Shown {
        std::string text;
        MsgButtons buttons;
        MsgIcon icon;
    };

    MsgAnswer Show(const std::string& text, MsgButtons buttons, MsgIcon icon) override {
        shown.push_back({text, buttons, icon});
        if (!answers.empty()) {
            MsgAnswer a = answers.front();
            answers.pop_front();
            return a;
        }
        return ClosedAnswer(buttons);
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& s : shown)
            t.push_back(s.text);
        return t;
    }

    std::deque<MsgAnswer> answers;
    std::vector<Shown> shown;
};

}  // namespace qirano
