// Console routines of the program's dialogue.
#pragma once

void printBanner();
void showMainMenu(int* choice);
void waitSeconds(int seconds);
void pressAnyKey();
