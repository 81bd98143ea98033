// The renderers that may hold decoded pictures between RenderFrame and their
// hand-back. A picture carries its decoder as owner, so a decoder about to go
// first asks every holder to give its pictures back.
#pragma once

#include "libs/platform/frametypes.h"

namespace MF_NAMESPACE {

class PictureHolder {
public:
    // Hands back every queued picture and returns once none of `owner`'s is
    // held any more.
    virtual void ReturnPictures(MF_NAME(FrameCompletionInterface)* owner) = 0;

protected:
    ~PictureHolder() = default;
};

void AddPictureHolder(PictureHolder* holder);
// Returns once no ReturnHeldPictures is using the holder.
void RemovePictureHolder(PictureHolder* holder);
// Called before `owner` is destroyed, on a thread that holds none of the
// pictures: afterwards no holder hands a picture back to it.
void ReturnHeldPictures(MF_NAME(FrameCompletionInterface)* owner);

} // namespace MF_NAMESPACE
