// The render helper: readies the renderers' libraries once, on one thread,
// then serves render requests from the program on descriptor 3, each in a
// confined child process of its own.
#include "Platform/ForkServer.h"
#include "VitrineCore/Thumbnails/Rendering.h"

int main() {
    vitrine::render::prepare();
    return platform::forkserver::serve(vitrine::render::answer, vitrine::render::warm);
}
