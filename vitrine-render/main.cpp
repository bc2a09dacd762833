// The render helper: readies the renderers' libraries once, on one thread,
// then serves render requests from the program on descriptor 3, each in a
// confined child process of its own.
#include "Platform/ForkServer.h"
#include "VitrineCore/Thumbnails/Rendering.h"

#include <cstdlib>

int main() {
    vitrine::render::prepare();
    // Spares only wait: readied further, every child would pay for decoders
    // its request may not use, and none of them answers sooner for it.
    // It ends when the program does; the libraries' teardown would be wasted work.
    std::_Exit(platform::forkserver::serve(vitrine::render::answer));
}
