/*
 * Keeps a TForm1's layout and a few settings as text under one section of an ini file. Saving
 * writes one key per value and restoring reads the same keys, checking each number before it is
 * applied, so one bad entry does not spoil the others. Geometry is restored first because the
 * message log's split is worked out from the window's height. Both directions swallow an
 * Exception, so neither can stop the program from starting or closing.
 */
#include "app/WindowState.h"

#include "app/MessageLog.h"
#include "app/Unit1.h"
#include "platform/IniFile.h"
#include "platform/UserFiles.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QStringList>
#include <QToolButton>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kSection = "Window";
// The two values of ListingStyle; on restore, anything other than kReport counts as the list.
constexpr const char* kReport = "Report";
constexpr const char* kList = "List";
constexpr int DefaultParallel = 4;
// More than a server would let one user keep, far more than a link fills.
constexpr int MaxParallel = 16;

// The whole text must be a decimal int: "250" gives 250, while "", "250px", " 250" and a value too
// large for int give nothing. "-5" passes, so callers check the range themselves.
std::optional<int> number(const platform::IniFile& ini, const char* key)
{
    const std::string text = ini.ReadString(kSection, key, "");
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Enough of the window's top edge (where it is grabbed to move it) lies on some screen.
bool reachable(const QRect& frame)
{
    const QRect top(frame.x(), frame.y(), frame.width(), 24);
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The strip must show on one screen; parts on two screens are not added up. With a screen
        // starting at x = 0, a frame 800 wide at x = -752 shows 48 pixels and passes, at -760 it
        // shows 40 and fails.
        const QRect shown = top.intersected(screen->availableGeometry());
        if (shown.width() >= 48 && shown.height() > 0)
            return true;
    }
    return false;
}

// Shared by restoring and saving so that both cover the same splitters. Splitter5 is not among
// them: its lower size is stored as MessageLogHeight.
std::vector<QSplitter*> splitters(const TForm1& window)
{
    return {window.Splitter1, window.Splitter2, window.Splitter3, window.Splitter4};
}

void restoreSplitter(const platform::IniFile& ini, QSplitter& splitter)
{
    const QStringList parts =
        QString::fromStdString(ini.ReadString(kSection, splitter.objectName().toStdString(), "")).split(',');
    // A missing key splits into one empty part, so it ends here or at the number check below.
    // Sizes are applied only once every part has passed; "300,x" changes nothing.
    if (parts.size() != splitter.count())
        return;
    QList<int> sizes;
    for (const QString& part : parts) {
        bool ok = false;
        const int size = part.toInt(&ok);
        if (!ok || size < 0)
            return;
        sizes.append(size);
    }
    splitter.setSizes(sizes);
}

// The size comes before the position, because the position is tested with the window's size as it
// then is. Width and height, like X and Y, count only as a pair.
void restoreGeometry(const platform::IniFile& ini, TForm1& window)
{
    const std::optional<int> width = number(ini, "Width");
    const std::optional<int> height = number(ini, "Height");
    if (width && height && *width > 0 && *height > 0)
        window.resize(QSize(*width, *height).expandedTo(window.minimumSizeHint()));
    const std::optional<int> x = number(ini, "X");
    const std::optional<int> y = number(ini, "Y");
    if (x && y && reachable(QRect(QPoint(*x, *y), window.size())))
        window.move(*x, *y);
    // Added to the flags already set, and after the size and place, which are meant for the
    // window's normal state.
    if (ini.ReadString(kSection, "Maximized", "0") == "1")
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

// Needs the window's restored height: at 700 with 150 stored, the sizes are 550 and 150. If the
// stored height exceeds the window's, the upper part still gets 1 rather than zero or a negative
// size.
void restoreMessageLog(const platform::IniFile& ini, TForm1& window)
{
    window.ShowLog1->setChecked(ini.ReadString(kSection, "MessageLog", "0") == "1");
    const std::optional<int> height = number(ini, "MessageLogHeight");
    if (height && *height > 0)
        window.Splitter5->setSizes({std::max(1, window.height() - *height), *height});
}

// Seconds; a day at most, as a longer silence no server keeps open anyway.
void restoreKeepAlive(const platform::IniFile& ini, TForm1& window)
{
    // Zero is accepted as a stored value; a missing, negative or larger one leaves the interval as
    // it was.
    const std::optional<int> seconds = number(ini, "KeepAlive");
    if (seconds && *seconds >= 0 && *seconds <= 86400)
        window.KeepAliveInterval = std::chrono::seconds(*seconds);
}

}  // namespace

std::filesystem::path windowStateFile() { return platform::configFolder() / "window.ini"; }

void restoreWindowState(TForm1& window)
{
    try {
        const platform::IniFile ini(windowStateFile());
        restoreGeometry(ini, window);
        for (QSplitter* splitter : splitters(window))
            restoreSplitter(ini, *splitter);
        restoreMessageLog(ini, window);
        restoreKeepAlive(ini, window);
        window.ShowQueue1->setChecked(ini.ReadString(kSection, "Queue", "0") == "1");
        const std::optional<int> parallel = number(ini, "Parallel");
        // A missing, malformed or lower than 1 value gives 4, while one too high is cut to the
        // limit: 3 stays 3, 40 becomes 16.
        window.Parallel = parallel && *parallel >= 1 ? std::min(*parallel, MaxParallel) : DefaultParallel;
        // setChecked emits no clicked signal, so the handler is called directly to go with the
        // checked button.
        if (ini.ReadString(kSection, "ListingStyle", kList) == kReport) {
            window.SpeedButton2->setChecked(true);
            window.SpeedButton2Click();
        }
    } catch (const Exception&) {
        // an unreadable file: the window as it was built
    }
}

void saveWindowState(const TForm1& window)
{
    try {
        platform::IniFile ini(windowStateFile());
        // The size and place it returns to when it is no longer maximized.
        const QRect normal = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
        // The normal geometry excludes the window frame, but move() on restore places the frame's
        // corner, so the frame's margin is taken off. With contents at (108,130) and the frame at
        // (100,100) the margin is (8,30), and a normal corner of (308,230) is stored as (300,200).
        const QPoint frame = normal.topLeft() - (window.geometry().topLeft() - window.pos());
        ini.WriteString(kSection, "X", std::to_string(frame.x()));
        ini.WriteString(kSection, "Y", std::to_string(frame.y()));
        ini.WriteString(kSection, "Width", std::to_string(normal.width()));
        ini.WriteString(kSection, "Height", std::to_string(normal.height()));
        ini.WriteString(kSection, "Maximized", window.isMaximized() ? "1" : "0");
        // Written as "300,500", the form restoreSplitter takes apart. The object name is the key,
        // so renaming a splitter loses its stored sizes.
        for (const QSplitter* splitter : splitters(window)) {
            QStringList sizes;
            for (int size : splitter->sizes())
                sizes.append(QString::number(size));
            ini.WriteString(kSection, splitter->objectName().toStdString(), sizes.join(',').toStdString());
        }
        ini.WriteString(kSection, "ListingStyle", window.SpeedButton2->isChecked() ? kReport : kList);
        ini.WriteString(kSection, "MessageLog", window.ShowLog1->isChecked() ? "1" : "0");
        // Whole seconds, the unit restoreKeepAlive reads.
        ini.WriteString(kSection, "KeepAlive",
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(window.KeepAliveInterval).count()));
        ini.WriteString(kSection, "Queue", window.ShowQueue1->isChecked() ? "1" : "0");
        ini.WriteString(kSection, "Parallel", std::to_string(window.Parallel));
        // A hidden log keeps the height it was last shown with.
        if (window.MessageLog1->isVisible())
            ini.WriteString(kSection, "MessageLogHeight", std::to_string(window.Splitter5->sizes().value(1)));
    } catch (const Exception&) {
        // the layout is lost, nothing else
    }
}
