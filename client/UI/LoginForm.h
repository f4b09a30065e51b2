#pragma once

// The login window's server fields (below its Login button): the host and port the next login goes
// to, filled once from the Game's server (the command line's, else the last one used) together with
// the user name last used there, and again whenever a recent server is picked.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ROZUdeduz::UI {

struct LoginForm {
    char host[256] = {};
    char port[6] = {};  // 1..65535 in decimal
    bool filled = false;
    std::string problem;  // why the last Login was refused on the screen ("" when it was not)
    // Set when the server refused the login itself ("Wrong password."): the login screen comes back
    // with this reason in it, the user name kept and the keyboard in the password field.
    std::optional<std::string> refused;
};

inline LoginForm login_form;

// The port typed into the form, when it is a number from 1 to 65535.
inline std::optional<uint16_t> parseLoginPort(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace ROZUdeduz::UI
