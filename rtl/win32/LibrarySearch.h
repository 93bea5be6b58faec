// Where the program's libraries come from. Players run the installer elevated from folders
// that anybody can write to, so no library may be taken from the program's own folder or the
// current directory.
#pragma once

// Restricts the library search of the whole process to the system folder and loads, from
// there by full path, the libraries that the system's own libraries pull in late. Call it
// first thing in the program entry, before anything can load a library. Where the system
// lacks the call for the restriction (Windows 7 without its update), it takes the current
// directory out of the search instead; the libraries it loads are the system's own either way.
void RestrictLibrarySearch();
