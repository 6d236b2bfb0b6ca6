#pragma once

#include <exception>
#include <string>
#include <vector>

namespace Zeta {

// Thrown (by value) when the program's arguments are asked for before
// App::init, or when init was given no arguments at all.
class AppNotInitialized : public std::exception
{
public:
    AppNotInitialized() = default;
    ~AppNotInitialized() override;
    const char *what() const noexcept override;
};

// A class-wide store of the program's command-line arguments.
class App
{
public:
    App() = delete;

    // Appends the arguments (it does not clear earlier ones) and marks the store
    // initialised.
    static void init(int argc, char **argv);

    // The file name of the first argument.
    static std::string file();
    // The folder part of the first argument ("." for a bare file name).
    static std::string path();

    static std::vector<std::string> arguments;
    static bool initialized;
};

} // namespace Zeta
