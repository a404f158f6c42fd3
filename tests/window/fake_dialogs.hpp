#pragma once
// A stand-in for every modal box and the browser launcher: it records each call in
// order and answers from queues the test fills beforehand. A call with no queued
// answer fails the running test and answers as a cancelled dialog would.

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <vector>

#include "check/dialogs.hpp"

namespace korvane::testing {

struct DialogCall {
    enum class Kind { OpenFile, SaveFile, Information, Warning, Question, OpenUrl };

    Kind kind;
    QWidget* parent = nullptr;
    QString title;               // file dialogs and message boxes
    QString text;                // message boxes
    FileDialogRequest request;   // file dialogs
    QUrl url;                    // openUrl
};

class FakeDialogs final : public Dialogs {
public:
    std::deque<QString> openAnswers;
    std::deque<SaveAnswer> saveAnswers;
    std::deque<bool> yesNoAnswers;  // true answers Yes
    // Runs while the save dialog is open, before it answers: what the user does meanwhile.
    std::function<void()> whileSaving;

    std::vector<DialogCall> calls;

    std::vector<DialogCall> callsOf(DialogCall::Kind kind) const {
        std::vector<DialogCall> matching;
        for (const DialogCall& call : calls) {
            if (call.kind == kind) {
                matching.push_back(call);
            }
        }
        return matching;
    }

    QString openFileName(QWidget* parent, const FileDialogRequest& request) override {
        calls.push_back({DialogCall::Kind::OpenFile, parent, request.title, {}, request, {}});
        return next(openAnswers, "openFileName");
    }

    SaveAnswer saveFileName(QWidget* parent, const FileDialogRequest& request) override {
        calls.push_back({DialogCall::Kind::SaveFile, parent, request.title, {}, request, {}});
        if (whileSaving) whileSaving();
        return next(saveAnswers, "saveFileName");
    }

    void information(QWidget* parent, const QString& title, const QString& text) override {
        calls.push_back({DialogCall::Kind::Information, parent, title, text, {}, {}});
    }

    void warning(QWidget* parent, const QString& title, const QString& text) override {
        calls.push_back({DialogCall::Kind::Warning, parent, title, text, {}, {}});
    }

    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override {
        calls.push_back({DialogCall::Kind::Question, parent, title, text, {}, {}});
        return next(yesNoAnswers, "askYesNo");
    }

    void openUrl(const QUrl& url) override { calls.push_back({DialogCall::Kind::OpenUrl, nullptr, {}, {}, {}, url}); }

private:
    template <typename Answer>
    static Answer next(std::deque<Answer>& answers, const char* what) {
        if (answers.empty()) {
            ADD_FAILURE() << "FakeDialogs::" << what << " was called with no answer queued";
            return Answer{};
        }
        Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace korvane::testing
