#pragma once
#include "platform/Exceptions.h"

#include <string>

namespace tolvex::test {

// The message of the Exception an action raises, or "" when it raises none.
template <typename Action>
std::string errorOf(Action&& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "";
}

}  // namespace tolvex::test
