/*
 * Declares the C-linkage log callback handed to transport plug-ins.
 */
#pragma once

extern "C" int pluginLogCallback(int level, const char* text);
