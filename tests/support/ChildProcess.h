#pragma once
// Child processes made of the test program itself, for tests that must kill or crash a process:
// a child is a named function that the program runs instead of its tests, never listed as a test.

#include <sys/types.h>

namespace tv::test {

using ChildMain = int (*)();

// Registers a child under a name (at static initialisation; see TAVREL_TEST_CHILD).
struct ChildRegistration {
    ChildRegistration(const char* name, ChildMain main);
};

// Starts the test program as the child `name` (it inherits the environment); its pid, -1 on failure.
pid_t startChild(const char* name);

// Runs the child `name` with TAVREL_KILL_AT set to point (see crashPoint) and waits for it: true
// when it was killed there.
bool childKilledAt(const char* name, const char* point);

// For the test main: when the arguments ask for a child, runs it, sets *code to its result and
// returns true.
bool runChildIfAsked(int argc, char** argv, int* code);

} // namespace tv::test

// Defines the child `name`: TAVREL_TEST_CHILD(receive) { ...; return 0; }
#define TAVREL_TEST_CHILD(name)                                                                                        \
    static int tavrelChild_##name();                                                                                   \
    static const ::tv::test::ChildRegistration tavrelChildRegistration_##name(#name, &tavrelChild_##name);             \
    static int tavrelChild_##name()
