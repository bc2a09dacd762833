// The model module's one exported symbol.
#include "Platform/ModelRuntime/Module/Makers.h"

namespace {

const platform::models::Runtime table{
    .version = platform::models::interfaceVersion,
    .makePictureTower = &platform::models::makePictureTower,
    .makeTextTower = &platform::models::makeTextTower,
    .makeClassifier = &platform::models::makeClassifier,
    .makeTextReader = &platform::models::makeTextReader,
    .blasLibrary = &platform::models::blasLibrary,
};

} // namespace

// A caller built for another interface version gets null instead of a table whose layout it might
// misread. The table is static, so the pointer needs no release and stays valid while the module
// is loaded.
extern "C" __attribute__((visibility("default"))) const platform::models::Runtime* quorvane_model_runtime(int version) {
    return version == platform::models::interfaceVersion ? &table : nullptr;
}
