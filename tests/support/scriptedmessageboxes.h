#pragma once
// Message boxes answered from a script, every text kept.

#include <deque>
#include <string>
#include <vector>

#include "common/messagebox.h"

namespace qirano {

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
