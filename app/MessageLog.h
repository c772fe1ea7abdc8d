#pragma once
// The message log: every command sent and reply received, as the engine's status texts give
// them, each with its time; the last lines only, read-only but selectable and copyable.
#include "platform/Charset.h"

#include <QPlainTextEdit>
#include <QStringList>

#include <string>

class MessageLog : public QPlainTextEdit {
public:
    static constexpr int lineLimit = 10000;

    explicit MessageLog(QWidget* parent = nullptr);

    // The password of a PASS line is never shown, also not its length. Names in the line are
    // the server's, in its character set.
    void add(const std::string& status, platform::Charset charset = platform::Charset::automatic);
    // What the log holds, the lines held back while it is out of sight included.
    QString text();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Laying out every line of a log nobody sees cost a batch of small files a fifth of its
    // time; the lines wait here, the last lineLimit of them, until the log is shown.
    void showHeld();

    QStringList held_;
};
