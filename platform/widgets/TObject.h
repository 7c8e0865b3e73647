#pragma once
// The root of the component classes; event handlers receive their sender as one.

class TObject {
public:
    virtual ~TObject() = default;
};
