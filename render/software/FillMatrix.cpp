#include "render/software/FillMatrix.h"

#include <cmath>
#include <limits>

namespace render {

namespace {

constexpr int32_t kOverflow = std::numeric_limits<int32_t>::min();

int32_t toFixed(double v)
{
    return sat_cast<int32_t>(std::nearbyint(v * 65536.0));
}

void setFixedMatrix(MATRIX* out, int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty)
{
    *out = MATRIX();
    out->_fixed = {a, b, c, d};
    out->tx = tx;
    out->ty = ty;
}

bool floatFillMatrix(const MATRIX& o, const MATRIX& f, int32_t level, MATRIX* out)
{
    const double m = 1.0 / level;
    const double fa = matrixGetA(f), fb = matrixGetB(f), fc = matrixGetC(f), fd = matrixGetD(f);
    const double oa = matrixGetA(o), ob = matrixGetB(o), oc = matrixGetC(o), od = matrixGetD(o);
    const double ftx = f.tx, fty = f.ty, otx = o.tx, oty = o.ty;
    matrixIdentity(out, MatrixForm::kFixed);
    if (fb != 0 || fc != 0 || ob != 0 || oc != 0) {
        const double a0 = (fa * oa + fb * oc) * m;
        const double c0 = (fa * ob + fb * od) * m;
        const double d0 = (oa * fc + oc * fd) * m;
        const double b0 = (fc * ob + fd * od) * m;
        const double e = a0 * b0 - c0 * d0;
        if (e == 0)
            return true;
        const double a = b0 / e, b = -c0 / e, c = -d0 / e, d = a0 / e;
        const int32_t terms[4] = {toFixed(a), toFixed(b), toFixed(c), toFixed(d)};
        for (int32_t t : terms)
            if (t == kOverflow)
                return true;
        const double h = (ftx * oa + fty * oc + otx) * m;
        const double v = (ftx * ob + fty * od + oty) * m;
        // Negated before the conversion, which rounds symmetrically, so that a saturated
        // translation stays in range.
        setFixedMatrix(out, terms[0], terms[1], terms[2], terms[3], toFixed(-(a * h + c * v)),
                       toFixed(-(d * v + b * h)));
        return true;
    }
    if (fa * oa == 0 || fd * od == 0)
        return true;
    const double a = 1 / (fa * oa * m);
    const double d = 1 / (fd * od * m);
    setFixedMatrix(out, toFixed(a), 0, 0, toFixed(d), toFixed(-a * (otx + ftx * oa) * m), toFixed(-d * (oty + fty * od) * m));
    return true;
}

// R of a 16.16 product, in 64 bits.
int64_t round16(int64_t a, int64_t b)
{
    return static_cast<int64_t>((static_cast<__int128>(a) * b + 0x8000) >> 16);
}

void fixedFillMatrix(const MATRIX& object, const MATRIX& fill, int32_t level, MATRIX* out)
{
    MATRIX o = object;
    MATRIX f = fill;
    matrixToFixed(&o);
    matrixToFixed(&f);
    MATRIX forward;
    if (o._fixed.b == 0 && o._fixed.c == 0 && f._fixed.b == 0 && f._fixed.c == 0) {
        const auto translation = [level](int32_t ft, int32_t scale, int32_t ot) {
            return wrapTo32((round16(int64_t(ft) << 16, scale) + (int64_t(ot) << 16)) / level);
        };
        setFixedMatrix(&forward, wrapTo32(round16(f._fixed.a, o._fixed.a) / level), 0, 0,
                       wrapTo32(round16(f._fixed.d, o._fixed.d) / level), translation(f.tx, o._fixed.a, o.tx),
                       translation(f.ty, o._fixed.d, o.ty));
    } else {
        MATRIX scale;
        matrixSetScaleFixed(0x10000 / level, 0x10000 / level, &scale);
        MATRIX t;
        matrixConcat(&o, &scale, &t);
        // The translations carry 16 fraction bits from here on, as the terms do.
        f.tx = wrapTo32(int64_t(f.tx) << 16);
        f.ty = wrapTo32(int64_t(f.ty) << 16);
        t.tx = wrapTo32(int64_t(t.tx) << 16);
        t.ty = wrapTo32(int64_t(t.ty) << 16);
        matrixConcat(&f, &t, &forward);
    }
    matrixInvert(forward, out, MatrixForm::kFixed);
}

int32_t scaledTranslation(double value)
{
    return sat_cast<int32_t>(std::lround(value));
}

} // namespace

void prepareFillInverse(MATRIX* inverse)
{
    if (matrixIsFloat(*inverse)) {
        const MATRIX::Float f = inverse->_fp;
        inverse->_fixed = {sat_cast<int32_t>(std::lround(f.a * 65536.0)), sat_cast<int32_t>(std::lround(f.b * 65536.0)),
                           sat_cast<int32_t>(std::lround(f.c * 65536.0)), sat_cast<int32_t>(std::lround(f.d * 65536.0))};
    }
    inverse->flags = kPreparedMatrixForm;
}

void invertFillMatrixFloat(const MATRIX& m, MATRIX* out)
{
    const double a = m._fp.a, b = m._fp.b, c = m._fp.c, d = m._fp.d;
    if (b == 0 && c == 0 && a != 0 && d != 0) {
        matrixSetScaleFloat(static_cast<float>(1 / a), static_cast<float>(1 / d), out);
        // Negated as doubles: the most negative translation has no int32 negation.
        out->tx = scaledTranslation(-double(m.tx) / a);
        out->ty = scaledTranslation(-double(m.ty) / d);
        return;
    }
    const double det = a * d - b * c;
    if (det == 0) {
        matrixIdentity(out, MatrixForm::kFloat);
        return;
    }
    matrixSetScaleFloat(static_cast<float>(d / det), static_cast<float>(a / det), out);
    out->_fp.b = static_cast<float>(-b / det);
    out->_fp.c = static_cast<float>(-c / det);
    out->tx = scaledTranslation((c * m.ty - d * m.tx) / det);
    out->ty = scaledTranslation((b * m.tx - a * m.ty) / det);
}

bool computeFillMatrix(const MATRIX& object, const MATRIX& fill, int32_t level, MATRIX* out, MatrixForm form)
{
    if (level < 1)
        level = 1;
    if (form == MatrixForm::kFloat)
        return floatFillMatrix(object, fill, level, out);
    fixedFillMatrix(object, fill, level, out);
    return false;
}

} // namespace render
