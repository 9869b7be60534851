// The layer a view draws into: its geometry, its contents image, and display on demand.
//
// A layer marked with `setNeedsDisplay` asks its delegate for contents at the next
// `displayIfNeeded`, however often it was marked; the run loop's display hook does that
// for the layers of visible windows. Layers never animate: every change shows at once.
#pragma once

#include "platform/Geometry.h"
#include "platform/Image.h"
#include "platform/Ref.h"

#include <functional>

namespace platform {

class Layer;

class LayerDelegate {
public:
    virtual void displayLayer(Layer& layer) = 0;

protected:
    ~LayerDelegate() = default;
};

class Layer : public Object {
public:
    // Told of every layer that displayed, after its delegate set the contents (the
    // application hands them to the backend).
    using DisplayObserver = std::function<void(Layer&)>;
    static void setDisplayObserver(DisplayObserver observer);

    Layer() = default;

    const Rect& bounds() const { return m_bounds; }
    void setBounds(const Rect& bounds) { m_bounds = bounds; }
    Point position() const { return m_position; }
    void setPosition(Point position) { m_position = position; }
    const Transform3D& transform() const { return m_transform; }
    void setTransform(const Transform3D& transform) { m_transform = transform; }

    const Ref<Image>& contents() const { return m_contents; }
    void setContents(Ref<Image> contents) { m_contents = std::move(contents); }
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }

    // Not retained: the delegate clears itself before it dies.
    LayerDelegate* delegate() const { return m_delegate; }
    void setDelegate(LayerDelegate* delegate) { m_delegate = delegate; }

    void setNeedsDisplay() { m_needsDisplay = true; }
    bool needsDisplay() const { return m_needsDisplay; }
    // Displays a marked layer once and answers whether it did.
    bool displayIfNeeded();

protected:
    ~Layer() override = default;

private:
    Rect m_bounds;
    Point m_position;
    Transform3D m_transform;
    Ref<Image> m_contents;
    bool m_opaque = false;
    bool m_needsDisplay = false;
    LayerDelegate* m_delegate = nullptr;
};

// A group of layer changes. Layers here never animate, so the only setting is whether
// implicit actions are off; it lasts until the matching `commit`.
class Transaction {
public:
    static void begin();
    static void commit();
    static void setDisableActions(bool disable);
    // False outside every transaction.
    static bool disableActions();
};

} // namespace platform
