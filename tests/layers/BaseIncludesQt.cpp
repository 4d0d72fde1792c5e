// Must not compile: Qt is for the platform layer and above.
#include <QString>
