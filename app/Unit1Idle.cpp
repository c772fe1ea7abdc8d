#include "app/Unit1.h"

#include "app/Application.h"
#include "app/QtPump.h"

#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace {

// A server that does not answer a NOOP within this is taken for gone.
constexpr std::int32_t keepAliveAnswerMs = 10000;
// While a command runs the keep-alive looks again this soon after it.
constexpr std::chrono::milliseconds busyRetry{1000};

}  // namespace

void TForm1::bindIdle()
{
    KeepAliveTimer = new QTimer(this);
    KeepAliveTimer->setObjectName(QStringLiteral("KeepAliveTimer"));
    KeepAliveTimer->setSingleShot(true);
    connect(KeepAliveTimer, &QTimer::timeout, this, &TForm1::keepAliveTick);
    ConnectionNote = new QLabel(StatusBar1);
    ConnectionNote->setObjectName(QStringLiteral("ConnectionNote"));
    ConnectionNote->setAccessibleName(tr("Состояние соединения"));
    StatusBar1->addPermanentWidget(ConnectionNote);
    ConnectionNote->hide();
    NMFTP1->OnConnectionRequired = [this](bool& handled) { NMFTP1ConnectionRequired(handled); };
}

// Only from the window's own loop: a handler still under way is in the middle of a command,
// even between two of its exchanges.
void TForm1::keepAliveTick()
{
    if (KeepAliveInterval.count() <= 0 || !NMFTP1->Connected)
        return;
    if (NMFTP1->Running() || QtPump::insideEngineWait() || batchRunning() || Application::handlersRunning() > 1) {
        KeepAliveTimer->start(busyRetry);
        return;
    }
    const auto idle = std::chrono::steady_clock::now() - NMFTP1->IdleSince();
    if (idle < KeepAliveInterval) {
        KeepAliveTimer->start(std::chrono::ceil<std::chrono::milliseconds>(KeepAliveInterval - idle));
        return;
    }
    try {
        NMFTP1->KeepAlive(keepAliveAnswerMs);
    } catch (const Exception&) {
        // The connection is closed then, which the window shows as a drop.
    }
    if (NMFTP1->Connected)
        KeepAliveTimer->start(KeepAliveInterval);
}

bool TForm1::dropped() const { return commandsConnected_ && ComboBox1->isEnabled() && !NMFTP1->Connected; }

bool TForm1::remoteReachable() const { return NMFTP1->Connected || dropped(); }

void TForm1::noteDrop()
{
    KeepAliveTimer->stop();
    const std::string& reason = NMFTP1->UnaskedReply();
    ConnectionNote->setText(tr("Связь с сервером прервана%1; следующая команда соединится снова.")
                                .arg(reason.empty() ? QString() : QStringLiteral(" (%1)").arg(serverText(reason))));
    ConnectionNote->show();
}

std::string TForm1::shownFolder() const
{
    const int shown = ComboBox1->count() - (enteringFolder_ ? 2 : 1);
    // The first entry is the login folder, where a new login lands anyway.
    return shown > 0 ? historyAt(shown) : std::string();
}

void TForm1::NMFTP1ConnectionRequired(bool& Handled)
{
    // A walk goes on by relative names from a folder a new login would not be in.
    if (!dropped() || walking_)
        return;
    // Read before the login: its events may change the pane.
    const std::string folder = shownFolder();
    NMFTP1->Connect();
    if (!folder.empty())
        enterFolder(folder);
    Handled = NMFTP1->Connected;
}

void TForm1::enterFolder(const std::string& folder)
{
    const std::string command = "CWD " + folder;
    NMFTP1->StatusMessage(1, command);
    NMFTP1->Transaction(command);
    if (NMFTP1->ReplyNumber >= 200 && NMFTP1->ReplyNumber < 300)
        return;
    // The command must not run in another folder than the one the pane shows.
    const std::string reply = NMFTP1->LastReply;
    DisconnectButtonClick();
    throw FTPException(reply);
}
