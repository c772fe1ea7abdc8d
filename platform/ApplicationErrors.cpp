/*
 * Holds one exception handler for the whole process and swaps it on request; while that handler is
 * empty, showException() prints the text to standard error instead.
 */
#include "platform/ApplicationErrors.h"

#include <cstdio>

namespace platform {
namespace {
ExceptionHandler& current()
{
    static ExceptionHandler handler;
    return handler;
}
}  // namespace

ExceptionHandler setExceptionHandler(ExceptionHandler handler)
{
    ExceptionHandler previous = std::move(current());
    current() = std::move(handler);
    return previous;
}

void showException(const std::exception& e)
{
    if (current())
        current()(e);
    else
        std::fprintf(stderr, "%s\n", e.what());
}

}  // namespace platform
