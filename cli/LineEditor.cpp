/*
 * Runs libedit over the terminal with this code's own signal handling. readLine puts a
 * PromptSignals in place and calls el_gets, which calls back into promptOf, readCharacter and
 * onTab; these find their object through the editor's client data. The handlers only set flags:
 * readCharacter sees them between keys and ends the read, and readLine then tells a dropped line
 * from the end of input. History is loaded once at the start and saved after each line that is
 * remembered.
 */
#include "cli/LineEditor.h"

#include "cli/HeldSignals.h"
#include "cli/History.h"
#include "cli/OneLine.h"

#include <histedit.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cwchar>

namespace tolvex::cli {

namespace {

constexpr int kHistorySize = 1000;

// Set by the handler and cleared outside it; file-wide because a signal handler is given no
// object.
volatile std::sig_atomic_t gInterrupted = 0;
volatile std::sig_atomic_t gResized = 0;

extern "C" void onPromptSignal(int signal)
{
    if (signal == SIGINT)
        gInterrupted = 1;
    else
        gResized = 1;
}

class PromptSignals;
const PromptSignals* gSignals = nullptr;  // of the readLine that runs

// Ctrl-C and a resize interrupt the wait for a key instead of ending the program.
class PromptSignals {
public:
    PromptSignals()
    {
        struct sigaction action {};
        action.sa_handler = onPromptSignal;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &previousInterrupt_);
        ::sigaction(SIGWINCH, &action, &previousResize_);
        gSignals = this;
    }
    ~PromptSignals()
    {
        // This body runs before held_ is destroyed, so both signals are still blocked while the
        // handlers change back. The SIGWINCH raised below stays pending until held_ restores the
        // old mask, and so reaches the previous handler, not ours.
        gSignals = nullptr;
        ::sigaction(SIGINT, &previousInterrupt_, nullptr);
        ::sigaction(SIGWINCH, &previousResize_, nullptr);
        // Whoever watched the width must look again, once the hold ends.
        if (previousResize_.sa_handler != SIG_DFL && previousResize_.sa_handler != SIG_IGN)
            ::raise(SIGWINCH);
    }
    PromptSignals(const PromptSignals&) = delete;
    PromptSignals& operator=(const PromptSignals&) = delete;

    bool waitForKey() const { return held_.waitForInput(STDIN_FILENO); }

private:
    // Built before the constructor's body runs, so no signal arrives between the two sigaction
    // calls.
    HeldSignals held_{SIGINT, SIGWINCH};
    struct sigaction previousInterrupt_ {};
    struct sigaction previousResize_ {};
};

LineEditor* owner(EditLine* el)
{
    void* data = nullptr;
    el_get(el, EL_CLIENTDATA, &data);
    return static_cast<LineEditor*>(data);
}

// libedit edits only where its output is a terminal: "2>log" must not turn the prompt off.
std::FILE* terminalOfInput()
{
    const char* name = ::ttyname(STDIN_FILENO);
    std::FILE* terminal = name ? std::fopen(name, "we") : nullptr;
    return terminal ? terminal : stderr;
}

}  // namespace

LineEditor::LineEditor(std::string prompt, std::optional<std::filesystem::path> historyFile, Completer completer)
    : terminal_(terminalOfInput()), prompt_(std::move(prompt)), historyFile_(std::move(historyFile)), completer_(std::move(completer))
{
    // libedit reads and shows the terminal's characters by the locale's encoding.
    std::setlocale(LC_CTYPE, "");
    editor_ = el_init("tolvex-cli", stdin, terminal_, terminal_);
    history_ = history_init();
    HistEvent event;
    history(history_, &event, H_SETSIZE, kHistorySize);
    history(history_, &event, H_SETUNIQUE, 1);
    // A file that cannot be used is forgotten here, so that neither the load below nor a later
    // save touches it.
    if (historyFile_ && !prepareHistoryFile(*historyFile_))
        historyFile_.reset();
    if (historyFile_)
        history(history_, &event, H_LOAD, historyFile_->c_str());
    // Set ahead of the callbacks, since owner() depends on it.
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_EDITOR, "emacs");
    // libedit installs no signal handlers of its own; PromptSignals has that part.
    el_set(editor_, EL_SIGNAL, 0);
    el_set(editor_, EL_HIST, history, history_);
    el_set(editor_, EL_PROMPT, &LineEditor::promptOf);
    el_set(editor_, EL_GETCFN, &LineEditor::readCharacter);
    // The wide form: the narrow one copies both texts and never frees them.
    el_wset(editor_, EL_ADDFN, L"tolvex-complete", L"complete the word", &LineEditor::onTab);
    el_set(editor_, EL_BIND, "^I", "tolvex-complete", nullptr);
    // The user's ~/.editrc may bind keys of its own.
    el_source(editor_, nullptr);
}

LineEditor::~LineEditor()
{
    // The editor goes first, as it still refers to the history and the terminal.
    el_end(editor_);
    history_end(history_);
    if (terminal_ != stderr)
        std::fclose(terminal_);
}

std::optional<std::string> LineEditor::readLine()
{
    const PromptSignals signals;
    for (;;) {
        gInterrupted = 0;
        int count = 0;
        const char* line = el_gets(editor_, &count);
        // Asked before the end of input: an interrupted read also comes back from el_gets like an
        // end. The reset drops what was typed so far.
        if (gInterrupted) {
            std::fputs("\n", terminal_);
            el_reset(editor_);
            continue;
        }
        if (line == nullptr || count <= 0)
            return std::nullopt;
        return oneLine(std::string(line, static_cast<std::size_t>(count)));
    }
}

void LineEditor::remember(const std::string& line)
{
    if (!keepsInHistory(line))
        return;
    HistEvent event;
    // The history in memory takes the line even when there is no file to save it to.
    history(history_, &event, H_ENTER, line.c_str());
    if (historyFile_)
        history(history_, &event, H_SAVE, historyFile_->c_str());
}

char* LineEditor::promptOf(EditLine* el) { return owner(el)->prompt_.data(); }

unsigned char LineEditor::onTab(EditLine* el, int)
{
    const LineInfo* line = el_line(el);
    // Only the text up to the cursor counts, and the buffer is measured by pointers because it
    // need not end in a zero there.
    const std::string before(line->buffer, static_cast<std::size_t>(line->cursor - line->buffer));
    const CompletionResult result = owner(el)->completer_(before);
    if (!result.insert.empty()) {
        el_insertstr(el, result.insert.c_str());
        return CC_REFRESH;
    }
    if (result.choices.empty())
        return CC_REFRESH_BEEP;
    std::FILE* terminal = owner(el)->terminal_;
    winsize size{};
    // Zero columns stand for a width the terminal did not tell.
    const int columns = ::ioctl(::fileno(terminal), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    std::string shown = "\n";
    shown.append(choicesInColumns(result.choices, columns));
    std::fputs(shown.c_str(), terminal);
    // The choices have moved the cursor below the line, so the prompt and the text typed are drawn
    // anew.
    return CC_REDISPLAY;
}

// A key at a time, as UTF-8 per the locale; a signal ends the wait so that Ctrl-C can drop the line.
int LineEditor::readCharacter(EditLine* el, wchar_t* character)
{
    std::mbstate_t state{};
    for (;;) {
        // gSignals is set only while readLine runs, so el_gets must not be called from anywhere
        // else.
        const bool ready = gSignals->waitForKey();
        if (gInterrupted) {
            *character = L'\0';
            return 0;
        }
        if (gResized) {
            gResized = 0;
            el_resize(el);
        }
        // A resize alone gives no key. Waiting again keeps state, and with it the first bytes of a
        // character half read.
        if (!ready)
            continue;
        char byte = 0;
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return static_cast<int>(n);
        // Bytes are fed one by one: for é in UTF-8, 0xC3 gives -2 (incomplete) and the loop goes
        // on, then 0xA9 completes the character and 1 is returned.
        const std::size_t used = std::mbrtowc(character, &byte, 1, &state);
        if (used == static_cast<std::size_t>(-2))
            continue;
        // After an invalid sequence the state is unspecified, so it starts afresh; the byte passes
        // as the character of its own value, 0xFF as 255.
        if (used == static_cast<std::size_t>(-1)) {
            state = {};
            *character = static_cast<unsigned char>(byte);
        }
        return 1;
    }
}

}  // namespace tolvex::cli
