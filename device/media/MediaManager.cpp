#include "device/media/MediaManager.h"

#include "device/media/CameraRoll.h"

#include "player/host/CorePlayer.h"

#include "vm/core/PlayerErrorMessages.h"

#include <utility>

namespace ovrik {

MediaManagerOperation* MediaManager::createOperation()
{
    return new MediaManagerOperation(m_player);
}

MediaManagerOperation::MediaManagerOperation(vello::CorePlayer* player)
    : vello::NetworkASync(player->messageManager(), player)
{
}

MediaManagerOperation::~MediaManagerOperation()
{
    owner = nullptr;
}

void MediaManagerOperation::addBitmapData(render::Canvas*)
{
    postCompletion(errors::kCallOutOfSequence);
}

void MediaManagerOperation::browseForImage()
{
    postSelection(false, errors::kCallOutOfSequence);
}

void MediaManagerOperation::postCompletion(int32_t errorId)
{
    auto* const message = new CompletionMessage;
    message->errorId = errorId;
    postMessage(message);
}

void MediaManagerOperation::postSelection(bool selected, int32_t errorId, const char* uri, const char* mediaType,
                                          const char* relativePath)
{
    auto* const message = new SelectionMessage;
    message->selected = selected;
    message->errorId = errorId;
    message->uri = uri ? uri : "";
    message->mediaType = mediaType ? mediaType : "";
    message->relativePath = relativePath ? relativePath : "";
    postMessage(message);
}

void MediaManagerOperation::postStreamCreation(std::unique_ptr<PlatformMediaStream> stream, const char* mediaType)
{
    auto* const message = new StreamCreationMessage;
    message->stream = std::move(stream);
    message->mediaType = mediaType ? mediaType : "";
    postMessage(message);
}

void MediaManagerOperation::handleMessage(CompletionMessage& message)
{
    if (completionCallback && owner)
        completionCallback(owner.value(), message.errorId);
    finish();
}

void MediaManagerOperation::handleMessage(SelectionMessage& message)
{
    if (selectionCallback && owner)
        selectionCallback(owner.value(), message.errorId, message.selected, message.uri.c_str(),
                          message.mediaType.c_str(), message.relativePath.c_str());
    finish();
}

void MediaManagerOperation::handleMessage(StreamCreationMessage& message)
{
    if (owner)
        onMediaStreamCreated(owner.value(), std::move(message.stream), message.mediaType.c_str());
    finish();
}

namespace {

bool g_imagePickerActive = false;

} // namespace

bool imagePickerActive(bool set, bool value)
{
    if (set)
        g_imagePickerActive = value;
    return g_imagePickerActive;
}

} // namespace ovrik
