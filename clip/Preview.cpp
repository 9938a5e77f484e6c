#include "clip/DirectOut.h"

namespace brovik
{
void BrovikPaxProcessor::stopDirectPreview()
{
    if (directDevice != nullptr && directOut != nullptr)
        directDevice->removeAudioCallback (directOut.get());
    if (directDevice != nullptr)
        directDevice->closeAudioDevice();
    directDevice.reset();
    directOut.reset();
    directActive = false;
}
} // namespace brovik
