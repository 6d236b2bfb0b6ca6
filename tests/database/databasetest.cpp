// The stored classes of the database tests are read by moc and compiled here
// once, for every database test program that links this library.
#include "databasetest.h"
