#pragma once
// The smallest component base: an owner that frees its owned children, and a
// component state that tells whether the component is being destroyed or designed.
#include <cstdint>
#include <vector>

enum TComponentStateFlag : std::uint8_t {
    csDestroying = 1,
    csDesigning = 2,
};

class TComponent {
public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }
    std::uint8_t ComponentState = 0;

    // C++ runs the derived destructor first, so a derived class marks itself here.
    void Destroying() { ComponentState |= csDestroying; }
    bool destroying() const { return ComponentState & csDestroying; }
    bool designing() const { return ComponentState & csDesigning; }

private:
    void insertComponent(TComponent* child);
    void removeComponent(TComponent* child);

    TComponent* owner_;
    std::vector<TComponent*> components_;
};
