/*
 * Keeps one list of picture holders behind a mutex and asks each of them, with the lock held, to
 * return an owner's pictures. A holder must therefore not add or remove itself from inside
 * ReturnPictures, as the mutex is not recursive.
 */
#include "libs/mediaframework/pictureholders.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace MF_NAMESPACE {

namespace {

struct Holders {
    // Held while a holder is asked, so it cannot be removed (and destroyed) meanwhile.
    std::mutex mutex;
    std::vector<PictureHolder*> list;
};

Holders& TheHolders()
{
    static Holders holders;
    return holders;
}

} // namespace

void AddPictureHolder(PictureHolder* holder)
{
    Holders& h = TheHolders();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.list.push_back(holder);
}

void RemovePictureHolder(PictureHolder* holder)
{
    Holders& h = TheHolders();
    std::lock_guard<std::mutex> lock(h.mutex);
    // Drops every entry equal to the holder; an unknown one changes nothing.
    h.list.erase(std::remove(h.list.begin(), h.list.end(), holder), h.list.end());
}

void ReturnHeldPictures(MF_NAME(FrameCompletionInterface)* owner)
{
    if (!owner)
        return;
    Holders& h = TheHolders();
    std::lock_guard<std::mutex> lock(h.mutex);
    for (PictureHolder* holder : h.list)
        holder->ReturnPictures(owner);
}

} // namespace MF_NAMESPACE
