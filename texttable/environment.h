// The environment the width modes are decided from, as values a caller hands
// in: a lookup of variables and a source of the working directory.  The
// program passes the process's own; tests pass fakes, so that nothing in the
// width modules reads the process environment behind its caller's back.
//
// Also the one way those modules compare a variable's value with the ASCII
// names they know (terminal types, locales, switch words).
//
// Thread safety: the process's lookups read the environment and the working
// directory at the moment of the call; they are safe from any thread as long
// as nobody changes either, which the program never does.
#ifndef ORVANEL_TEXTTABLE_ENVIRONMENT_H_
#define ORVANEL_TEXTTABLE_ENVIRONMENT_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanel::texttable {

// Reads one environment variable: nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Gives the working directory; an empty path when it cannot be read.
using WorkingDirectory = std::function<std::filesystem::path()>;

// The lookup backed by the process environment.
EnvLookup ProcessEnvironment();

// The process's current working directory, read at each call.
WorkingDirectory ProcessWorkingDirectory();

// True when the variable is set to a non-empty value.
bool IsSetAndNotEmpty(const EnvLookup& env, const char* name);

// Lower case for comparing against ASCII names.  Besides A-Z only two code
// points have a simple lower-case mapping into ASCII, U+0130 (to i) and the
// Kelvin sign U+212A (to k); every other character lower-cases to a non-ASCII
// character, which can never complete an ASCII match, so it is left as it is.
std::string LowerForMatching(std::string_view text);

}  // namespace orvanel::texttable

#endif  // ORVANEL_TEXTTABLE_ENVIRONMENT_H_
