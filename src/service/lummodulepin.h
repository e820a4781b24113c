// Keeping the library mapped while a thread of it may still run, whatever the host does with its handle.
#ifndef LUMMODULEPIN_H
#define LUMMODULEPIN_H

/// Makes the library (or the program it is linked into) stay loaded until the process ends. Any thread; cheap
/// after the first call.
void pinLibraryInProcess();

#endif
