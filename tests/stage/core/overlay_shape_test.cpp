#include <gtest/gtest.h>

#include <functional>

#include "stage/OverlayShape.h"

namespace {

// One field of the shape away from its default, and whether a refused build
// (ApplyShapeKeepingPlace) leaves that field of the stage as it was.
struct FieldCase {
    const char* name;
    std::function<void(OverlayShape&)> change;
    bool keptOnRefusal;
};

const FieldCase kFields[] = {
    {"x", [](OverlayShape& s) { s.x = -7; }, true},
    {"y", [](OverlayShape& s) { s.y = 1 << 20; }, true},
    {"zoom", [](OverlayShape& s) { s.zoom = 0.25f; }, false},
    {"angle", [](OverlayShape& s) { s.angle = -1.5f; }, false},
    {"alpha", [](OverlayShape& s) { s.alpha = 255; }, true},
    {"mirrored", [](OverlayShape& s) { s.treatment.mirrored = true; }, false},
    {"flipped", [](OverlayShape& s) { s.treatment.flipped = true; }, false},
    {"fit.active", [](OverlayShape& s) { s.treatment.fit.active = true; }, false},
    {"fit.x[3]", [](OverlayShape& s) { s.treatment.fit.x[3] = 12.5; }, false},
    {"fit.y[0]", [](OverlayShape& s) { s.treatment.fit.y[0] = -3.0; }, false},
    {"look", [](OverlayShape& s) { s.treatment.look = PictureLookLineArt; }, false},
    {"lineArtColour", [](OverlayShape& s) { s.treatment.lineArtColour = 2; }, false},
    {"grid", [](OverlayShape& s) { s.treatment.grid = true; }, false},
    {"gridDivisions", [](OverlayShape& s) { s.treatment.gridDivisions = 16; }, false},
};

}  // namespace

// The shape is the stage's: a fresh stage gives the default shape, and every
// field, changed alone, makes the shapes unequal, goes onto the stage and
// comes back whole.
TEST(OverlayShape, EachFieldIsComparedAndRoundTripsThroughTheStage) {
    {
        OverlayStage fresh;
        EXPECT_EQ(ShapeOf(fresh), OverlayShape{});
    }
    for (const FieldCase& c : kFields) {
        SCOPED_TRACE(c.name);
        OverlayShape shape;
        c.change(shape);
        EXPECT_NE(shape, OverlayShape{});
        OverlayStage stage;
        ApplyShape(stage, shape);
        EXPECT_EQ(ShapeOf(stage), shape);
        OverlayStage other;
        EXPECT_NE(ShapeOf(other), ShapeOf(stage));
    }
}

// A refused build puts back the zoom, the angle and the treatment, but not a
// place or an opacity the user gave the overlay meanwhile.
TEST(OverlayShape, ARefusalPutsBackAllButThePlaceAndTheOpacity) {
    for (const FieldCase& c : kFields) {
        SCOPED_TRACE(c.name);
        OverlayShape refused;
        c.change(refused);
        OverlayStage stage;
        stage.m_nOverlayX = 40;
        stage.m_nOverlayY = 30;
        stage.m_byAlpha = 90;
        stage.m_fZoom = 3.0f;
        stage.m_treatment.grid = true;
        ApplyShapeKeepingPlace(stage, refused);
        OverlayShape expected = refused;
        expected.x = 40;
        expected.y = 30;
        expected.alpha = 90;
        EXPECT_EQ(ShapeOf(stage), expected);

        OverlayStage fresh;
        ApplyShapeKeepingPlace(fresh, refused);
        EXPECT_EQ(ShapeOf(fresh) == refused, !c.keptOnRefusal);
    }
}
