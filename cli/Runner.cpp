/*
 * Turns the program's arguments into commands, runs them on one session and reduces the outcome to
 * an exit status. run() reads the settings first, because they supply the defaults for the
 * options, and runProgram() then opens the server, if one was given, and takes commands from the
 * arguments or from standard input. Commands run through execute(), which turns exceptions into a
 * message and a status. Without a terminal the first failure ends the run; at a prompt the session
 * goes on.
 */
#include "cli/Runner.h"

#include "cli/Commands.h"
#include "cli/ConfigFiles.h"
#include "cli/Errors.h"
#include "cli/ExitCode.h"
#include "cli/FailureText.h"
#include "cli/OneLine.h"
#include "cli/Options.h"
#include "cli/Prompt.h"
#include "cli/Session.h"
#include "cli/Settings.h"
#include "cli/Usage.h"
#include "cli/Words.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

namespace tolvex::cli {

namespace {

int status(ExitCode code) { return static_cast<int>(code); }

void printError(const std::string& text) { std::fprintf(stderr, "tolvex-cli: %s\n", displayText(text).c_str()); }

int usageError(const std::string& text, bool interactive)
{
    printError(text + (interactive ? " (type 'help')" : std::string("; ") + kHelpHint));
    return status(ExitCode::Usage);
}

// Runs one command and turns its failure into the exit status it stands for, reported in one line.
int execute(CommandContext& context, const Words& typed, bool interactive)
{
    // Expanded before the check, so the words of the alias are checked too. Messages therefore
    // name the real command: with "ll" standing for "ls -l", an error starts with "ls:".
    const Words command = expandAlias(context.aliases, typed);
    // The first matching handler wins, so std::exception has to stay last. ShownFailure sets the
    // status and prints nothing here.
    try {
        checkCommand(command);
        runCommand(context, command);
        return status(ExitCode::Success);
    } catch (const UsageError& e) {
        return usageError(command[0] + ": " + e.what(), interactive);
    } catch (const ShownFailure&) {
        return status(ExitCode::CommandFailed);
    } catch (const NoConnection& e) {
        printError(command[0] + ": " + e.what());
        return status(ExitCode::NoConnection);
    } catch (const ESockError& e) {
        printError(command[0] + ": " + peerFailureText(oneLine(e.what())));
        return status(ExitCode::CommandFailed);
    } catch (const FTPException& e) {
        // The server's reply names what the server named.
        printError(command[0] + ": " + context.session.shown(e.what()));
        return status(ExitCode::CommandFailed);
    } catch (const std::exception& e) {
        printError(command[0] + ": " + e.what());
        return status(ExitCode::CommandFailed);
    }
}

class Program {
public:
    Program(const Options& options, const Settings& settings, bool interactive)
        : session_(Login{options.user, options.passwordFile, options.proxy, options.timeoutMs, !options.active, options.tls,
                         options.trustFingerprint, options.charset}, options.verbose,
                   ::isatty(STDERR_FILENO) == 1 && !options.quiet, interactive),
          context_{session_, options.port, options.user, std::nullopt, std::nullopt, std::nullopt, settings.aliases, options.parallel}
    {
    }

    int runAll(const std::vector<Words>& commands)
    {
        for (const Words& command : commands) {
            const int code = execute(context_, command, false);
            // Stops at the first failure, or once a command has set quit; either way the status is
            // that of the command just run.
            if (code != 0 || context_.quit)
                return code;
        }
        return 0;
    }

    // One command a line; on a terminal with a prompt, and a failure does not end the session.
    // last is the status so far; leaving by quit or at the end of input gives the status of the
    // last command before it.
    int runInput(bool interactive, int last)
    {
        std::optional<Prompt> prompt;
        if (interactive)
            prompt.emplace(session_);
        for (;;) {
            std::optional<std::string> line;
            if (prompt) {
                line = prompt->readLine();
            } else if (std::string read; std::getline(std::cin, read)) {
                line = std::move(read);
            }
            if (!line)
                break;
            // Remembered before it is split, so a line that turns out to be malformed is
            // remembered as well.
            if (prompt)
                prompt->remember(*line);
            std::vector<Words> commands;
            try {
                commands = splitCommands(*line);
            } catch (const WordsError& e) {
                last = usageError(e.what(), interactive);
                if (interactive)
                    continue;
                return last;
            }
            for (const Words& command : commands) {
                if (isQuit(command))
                    return last;
                last = execute(context_, command, interactive);
                // Done after a failure too, since a command that failed halfway may already have
                // changed the remote folder.
                if (prompt && !keepsRemoteListing(command))
                    prompt->forgetRemoteNames();
                if (last != 0 && !interactive)
                    return last;
            }
        }
        // Input ended without a newline being typed, so the shell's prompt would otherwise land on
        // the same line as ours.
        if (interactive)
            std::fputs("\n", stderr);
        return last;
    }

    CommandContext& context() { return context_; }
    Session& session() { return session_; }

private:
    // Must stay declared before context_, which is built with a reference to it: members are
    // constructed in this order and destroyed in reverse.
    Session session_;
    CommandContext context_;
};

int runProgram(const Options& options, const Settings& settings)
{
    // options.commands, a text still to be split, wins over options.command, which is one command
    // already in words. With neither, the list stays empty and standard input is read.
    std::vector<Words> commands;
    try {
        if (options.commands)
            commands = splitCommands(*options.commands);
        else if (!options.command.empty())
            commands.push_back(options.command);
        // Every usage error shows before anything is sent.
        for (const Words& command : commands)
            checkCommand(expandAlias(settings.aliases, command));
    } catch (const std::exception& e) {
        return usageError(e.what(), false);
    }
    // A pipe or file gets a 1 MiB buffer. setvbuf has to come before the first output to the
    // stream.
    if (::isatty(STDOUT_FILENO) != 1)
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);

    const bool scripted = options.commands || !options.command.empty();
    const bool interactive = !scripted && ::isatty(STDIN_FILENO) == 1;
    Program program(options, settings, interactive);
    int code = 0;
    if (options.server) {
        // Goes through execute() like a typed command, so its failures are reported the same way.
        // At a prompt a failed open is not the end: the user can try another, and the status is
        // kept as the starting value for runInput().
        const Words open = {"open", options.serverText, std::to_string(*options.server->port)};
        code = execute(program.context(), open, interactive);
        if (code != 0 && !interactive)
            return code;
    }
    code = scripted ? program.runAll(commands) : program.runInput(interactive, code);
    try {
        program.session().close();
    } catch (const std::exception&) {
        // Every command has run; a refused QUIT loses nothing.
    }
    // Buffered output may not be written until here, so a full disk can first show now. The status
    // of a command that failed earlier is kept in preference to this one.
    if (std::fflush(stdout) != 0) {
        printError("standard output: write failed");
        return code == 0 ? status(ExitCode::CommandFailed) : code;
    }
    return code;
}

}  // namespace

int run(const std::vector<std::string>& args)
{
    // An unreadable setting ends the program with the usage status before the arguments are looked
    // at.
    Settings settings;
    try {
        settings = readSettings();
    } catch (const ConfigError& e) {
        printError(e.what());
        return status(ExitCode::Usage);
    }
    Options defaults;
    defaults.timeoutMs = settings.timeoutMs.value_or(defaults.timeoutMs);
    // The settings store passive and the options active, hence the inversion; with no mode given,
    // active is false.
    defaults.active = !settings.passive.value_or(true);
    defaults.parallel = settings.parallel.value_or(defaults.parallel);
    defaults.charset = settings.charset.value_or(defaults.charset);
    Options options;
    try {
        options = parseOptions(args, defaults);
    } catch (const UsageError& e) {
        return usageError(e.what(), false);
    }
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }
    return runProgram(options, settings);
}

}  // namespace tolvex::cli
