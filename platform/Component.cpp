/*
 * Links each component to its owner on construction and unlinks it on destruction, so deleting an
 * owner also deletes whatever it still owns.
 */
#include "platform/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_)
        owner_->insertComponent(this);
}

TComponent::~TComponent()
{
    // Set before the children go, so a child's destructor already sees its owner as being
    // destroyed.
    ComponentState |= csDestroying;
    // Children go last-created first; each unlinks itself while being destroyed.
    while (!components_.empty())
        delete components_.back();
    if (owner_)
        owner_->removeComponent(this);
}

void TComponent::insertComponent(TComponent* child) { components_.push_back(child); }

void TComponent::removeComponent(TComponent* child)
{
    auto it = std::find(components_.begin(), components_.end(), child);
    if (it != components_.end())
        components_.erase(it);
}
