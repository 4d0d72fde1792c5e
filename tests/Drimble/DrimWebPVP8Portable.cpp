// The lossy decoder once more, built with its plain loops in place of the
// vector code, for the test that both give the same pixels.
#define DRIM_VP8_PORTABLE 1
#define DrimDecodeVP8 DrimDecodeVP8Portable
#include "Drimble/DrimWebPVP8.cpp"
