#pragma once
// Where an exception goes that no caller can receive (a timer tick, say): the
// application's error box in the window, standard error elsewhere.
#include <exception>
#include <functional>

namespace platform {

using ExceptionHandler = std::function<void(const std::exception&)>;
ExceptionHandler setExceptionHandler(ExceptionHandler handler);
void showException(const std::exception& e);

}  // namespace platform
