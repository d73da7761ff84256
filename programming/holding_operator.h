#pragma once
// The operator of a programming run in the window: it holds the run's failure messages (OK messages with
// a critical or exclamation icon, such as "Flash program error" and "Impossible Run Application") until
// the window has recorded the unit and updated its counts, so that a person who reads them already sees
// the failure counted. Any other message or choice shows the held ones first: the order stays as it was.

#include "platform/operator.h"

#include <vector>

namespace kor {

class HoldingOperator : public Operator {
public:
    explicit HoldingOperator(Operator& inner) : inner_(inner) {}

    // From now on failure messages wait for release().
    void hold() { holding_ = true; }
    // Shows the held messages in their order and stops holding.
    void release() {
        holding_ = false;
        std::vector<Held> held;
        held.swap(held_);
        for (const Held& h : held)
            inner_.messageWithDetails(h.text, h.title, h.icon, Buttons::Ok, h.details);
    }
    bool holds() const { return !held_.empty(); }

    Answer message(const QString& text, const QString& title, Icon icon, Buttons buttons) override {
        return messageWithDetails(text, title, icon, buttons, QString());
    }
    Answer messageWithDetails(const QString& text, const QString& title, Icon icon, Buttons buttons,
                              const QString& details) override {
        if (holding_ && buttons == Buttons::Ok && (icon == Icon::Critical || icon == Icon::Exclamation)) {
            held_.push_back({text, title, icon, details});
            notify(text, icon);
            return Answer::Ok;
        }
        showHeld();
        return inner_.messageWithDetails(text, title, icon, buttons, details);
    }
    std::optional<QString> chooseOpenFile(const QString& filter, const QString& initialPath) override {
        showHeld();
        return inner_.chooseOpenFile(filter, initialPath);
    }
    std::optional<QString> chooseSaveFile(const QString& filter, const QString& initialPath) override {
        showHeld();
        return inner_.chooseSaveFile(filter, initialPath);
    }
    std::optional<QString> askText(const QString& prompt, const QString& title,
                                   const QString& initial) override {
        showHeld();
        return inner_.askText(prompt, title, initial);
    }
    void beep() override { inner_.beep(); }
    // A person's time is that of the dialogs the inner operator showed, whoever asked for them.
    double dialogSeconds() const override { return inner_.dialogSeconds(); }

private:
    struct Held {
        QString text;
        QString title;
        Icon icon;
        QString details;
    };
    // The held messages shown now, still holding what comes after.
    void showHeld() {
        if (held_.empty()) return;
        const bool holding = holding_;
        release();
        holding_ = holding;
    }
    Operator& inner_;
    bool holding_ = false;
    std::vector<Held> held_;
};

} // namespace kor
