#pragma once
// The character sets server names come in, and the one conversion both front ends use: bytes
// from the server shown as UTF-8, and names a user types sent in the server's set.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class Charset { automatic, utf8, cp1251, koi8r, cp866, cp1250 };

// "auto", "utf-8", "cp1251", "koi8-r", "cp866" or "cp1250", in any case; none for another name.
std::optional<Charset> charsetNamed(std::string_view name);
// The name charsetNamed() takes, as settings files keep it.
const char* charsetName(Charset charset);

bool validUtf8(std::string_view bytes);

// A name from the server as UTF-8. Automatic takes valid UTF-8 as it is and anything else as
// CP1251; a byte the set leaves undefined (or broken UTF-8) becomes U+FFFD.
std::string decodeName(std::string_view bytes, Charset charset);

// A name the user typed (UTF-8) in the server's set; none when a character has no form there.
// Automatic and UTF-8 send it as typed.
std::optional<std::string> encodeName(std::string_view utf8, Charset charset);

// A name in UTF-8 (typed, or a local file's) as the server is to get it; bytes that are no
// UTF-8 are taken for the server's own and go as they are. Throws Exception naming the
// name and the set when a character has no form there: a wrong name must never be sent.
std::string nameToSend(std::string_view name, Charset charset);

// A name from the server as a local file is to be called: decoded with the set where every
// byte has a character in it, else the bytes as they are, so that no two names become one.
// Automatic keeps the bytes.
std::string localName(std::string_view bytes, Charset charset);

}  // namespace platform
