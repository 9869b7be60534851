// The same assertions compiled twice, in translation units of their own: one with
// assertions forced off, one with them forced on, whatever the build's setting.
#pragma once

namespace platform::assert_probes {

// Asserts `++counter > 0` and returns what the assertion saw as the counter's last value
// (the counter itself when the operand never ran).
int incrementInsideAssertOff(int& counter);
int incrementInsideAssertOn(int& counter);

// Asserts that `value` is even through a variable that only the assertion reads.
void assertEvenOff(int value);
void assertEvenOn(int value);

} // namespace platform::assert_probes
