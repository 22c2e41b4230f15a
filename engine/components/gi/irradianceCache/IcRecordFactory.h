#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "components/gi/irradianceCache/IcParams.h"
#include "components/gi/irradianceCache/IcRecord.h"
#include "math/Dir.h"
#include "math/WideRGB.h"

namespace Nuvela {

class ShadeContext;

// Makes irradiance-cache records: a stratified cosine-weighted hemisphere of rays, refined
// where neighbouring strata differ, with the radius and gradients derived from it. Reads the
// geometry, camera, integrator and statistics through the shading point's services. One per
// thread; its tables and cells are allocated once and reused.
class IcRecordFactory {
public:
    static constexpr float CONTRAST = 0.15f;
    // cos 80 degrees: hits closer to the normal than this count for corners and the nearest hit.
    static constexpr float CORNER_COS = 0.1736481f;

    explicit IcRecordFactory(const IcParams& params);
    ~IcRecordFactory();
    IcRecordFactory(const IcRecordFactory&) = delete;
    IcRecordFactory& operator=(const IcRecordFactory&) = delete;

    // Makes the record of one side of the context's hit; false for a corner (when corners are
    // path traced).
    bool createRecord(const ShadeContext& context, IcSide side, IcRecord& record);

    int rows() const { return rows_; }
    // Strata the last record refined (each at most once, with four more samples).
    int refinedCells() const { return refined_; }
    int columns() const { return columns_; }

    struct Row {
        float thetaC, tanThetaC, a, b;
    };
    struct Column {
        Dir vc, uc, vb;
    };
    const Row& row(int i) const { return rowTable_[static_cast<std::size_t>(i)]; }
    const Column& column(int k) const { return columnTable_[static_cast<std::size_t>(k)]; }

private:
    // One stratum of the hemisphere: its sums and its latest sample (world direction, whether
    // it points into the surface, whether it hit and where, the radiance it brought).
    struct Cell {
        WideRGB radiance;
        float distance;
        std::int32_t count;
        Dir direction;
        bool intoSurface;
        bool hit;
        float hitDistance;
        WideRGB sample;
    };
    bool traceCell(int row, int column, float cornerDistance);
    void addCellSample(int row, int column);
    // createRecord's steps: the hemisphere frame of the side, every stratum traced (false: a
    // corner rejects the record), strata refined, and the strata summed with their gradients.
    void setFrame(const ShadeContext& context, IcSide side);
    bool traceStrata(const ShadeContext& context, float cornerDistance);
    void refineStrata();
    struct StrataSum {
        int valid = 0;
        WideRGB sum = WideRGB::BLACK;
        Dir rotation {0, 0, 0, 0}, translation {0, 0, 0, 0};
        float inverseDistances = 0.0f;
    };
    StrataSum sumStrata(float minSpacing) const;
    Cell& cell(int row, int column) { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }
    const Cell& cell(int row, int column) const { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }

    IcParams params_;
    int rows_;
    int columns_;
    std::vector<Row> rowTable_;
    std::vector<Column> columnTable_;
    std::unique_ptr<ShadeContext> working_;
    std::vector<Cell> cells_;
    Dir frameT_, frameB_, frameN_;
    Dir sideGeometricNormal_;
    float minHitDistance_ = 0.0f;
    int refined_ = 0;
};

} // namespace Nuvela
