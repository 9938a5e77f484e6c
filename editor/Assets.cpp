/*
 * Finds embedded fonts and a picture by resource name and turns them into JUCE objects, all in the
 * constructor of one shared instance. A name without data gives a null typeface or an empty image,
 * and the constructor reports no error.
 */
#include "editor/Assets.h"

#include "BinaryData.h"

namespace brovik
{
namespace kit
{
    namespace
    {
        juce::Typeface::Ptr loadTypeface (const char* resourceName)
        {
            int size = 0;
            if (const auto* data = BinaryData::getNamedResource (resourceName, size); data != nullptr && size > 0)
                return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
            return nullptr;
        }

        juce::Image loadImage (const char* resourceName)
        {
            int size = 0;
            if (const auto* data = BinaryData::getNamedResource (resourceName, size); data != nullptr && size > 0)
                return juce::ImageCache::getFromMemory (data, size);
            return {};
        }
    } // namespace

    JUCE_IMPLEMENT_SINGLETON (Assets)

    Assets::Assets()
        : labelFace (loadTypeface ("BarlowCondensedSemiBold_ttf")),
          labelLightFace (loadTypeface ("BarlowCondensedMedium_ttf")),
          monoFace (loadTypeface ("IBMPlexMonoMedium_ttf")), emblem (loadImage ("emblem_png"))
    {
    }

    // Clears the singleton's stored pointer, which would otherwise still point at the deleted
    // object.
    Assets::~Assets() { clearSingletonInstance(); }
} // namespace kit
} // namespace brovik
