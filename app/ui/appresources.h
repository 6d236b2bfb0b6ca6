#pragma once

// Registers the program's compiled-in icons, logo and images with Qt; returns 1.
// Registering twice is harmless.
int initAppResources();
// Unregisters them; returns 1.
int cleanupAppResources();
