#pragma once
// The message log: every command sent and reply received, as the engine's status texts give
// them, each with its time; the last lines only, read-only but selectable and copyable.
#include <QPlainTextEdit>

#include <string>

class MessageLog : public QPlainTextEdit {
public:
    static constexpr int lineLimit = 10000;

    explicit MessageLog(QWidget* parent = nullptr);

    // The password of a PASS line is never shown, also not its length.
    void add(const std::string& status);
};
