// The system clock in the forms the program uses.
#pragma once

#include <ctime>

// Calendar time in whole seconds (time()).
std::time_t clockSeconds();

// Sleeps for a short while between two clock readings.
void clockSleepMilliseconds(int milliseconds);

// Local date as MM/DD/YY and local time as HH:MM:SS (24-hour clock); each buffer holds 9 bytes.
void clockLocalDate(char* date);
void clockLocalTime(char* time);
