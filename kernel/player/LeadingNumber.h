// The readers of numbers sent by the player: a leading number, 0 when there is none. Results
// saturate to 32 bits. Any thread.
#pragma once

#include <string>

// White space, an optional sign and decimal digits.
int ReadLeadingInt(const std::string& text);
// White space, an optional sign, digits with an optional fraction, and an optional exponent.
// Nothing else: no hexadecimal, no "inf", no "nan" (they read as 0, or as their leading digits).
double ReadLeadingNumber(const std::string& text);
// A number of milliseconds from seconds: times 1000, toward zero, saturated.
int SecondsToMs(double seconds);
// Saturates a 64-bit value (or a double) to 32 bits.
int Saturate32(long long value);
int Saturate32(double value);
