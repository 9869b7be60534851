// The turbulence reference code as the SVG 1.1 filter chapter prints it, transcribed
// with the bitmap-data differences: four gradient tables filled in turn, per-octave
// offsets, cells found by rounding t - 0.5 to even, amplitudes out of 255, and channel
// values rounded to even and limited to alpha. The tests compare perlinNoise with it and
// the benchmark races it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vello::test {

class TurbulenceOracle {
public:
    static constexpr int BSize = 0x100, BM = 0xff, PerlinN = 0x1000;
    struct StitchInfo {
        int nWidth, nHeight, nWrapX, nWrapY;
    };

    explicit TurbulenceOracle(long lSeed)
    {
        lSeed = setup_seed(lSeed);
        int i = 0, j, k;
        for (k = 0; k < 4; k++) {
            for (i = 0; i < BSize; i++) {
                uLatticeSelector[i] = i;
                for (j = 0; j < 2; j++)
                    fGradient[k][i][j] = double(((lSeed = random(lSeed)) % (BSize + BSize)) - BSize) / BSize;
                double s = std::sqrt(fGradient[k][i][0] * fGradient[k][i][0] + fGradient[k][i][1] * fGradient[k][i][1]);
                if (s != 0) {
                    fGradient[k][i][0] /= s;
                    fGradient[k][i][1] /= s;
                }
            }
        }
        while (--i) {
            k = uLatticeSelector[i];
            uLatticeSelector[i] = uLatticeSelector[j = int((lSeed = random(lSeed)) % BSize)];
            uLatticeSelector[j] = k;
        }
        for (i = 0; i < BSize + 2; i++) {
            uLatticeSelector[BSize + i] = uLatticeSelector[i];
            for (k = 0; k < 4; k++)
                for (j = 0; j < 2; j++)
                    fGradient[k][BSize + i][j] = fGradient[k][i][j];
        }
    }

    static long setup_seed(long lSeed)
    {
        if (lSeed <= 0)
            lSeed = -(lSeed % (RAND_m - 1)) + 1;
        if (lSeed > RAND_m - 1)
            lSeed = RAND_m - 1;
        return lSeed;
    }
    static long random(long lSeed)
    {
        long result = RAND_a * (lSeed % RAND_q) - RAND_r * (lSeed / RAND_q);
        if (result <= 0)
            result += RAND_m;
        return result;
    }

    double noise2(int nColorChannel, double vec[2], StitchInfo* pStitchInfo) const
    {
        double t = vec[0] + PerlinN;
        int bx0 = int(std::nearbyint(t - 0.5));
        int bx1 = bx0 + 1;
        double rx0 = t - bx0;
        double rx1 = rx0 - 1.0;
        t = vec[1] + PerlinN;
        int by0 = int(std::nearbyint(t - 0.5));
        int by1 = by0 + 1;
        double ry0 = t - by0;
        double ry1 = ry0 - 1.0;
        if (pStitchInfo != nullptr) {
            if (bx0 >= pStitchInfo->nWrapX)
                bx0 -= pStitchInfo->nWidth;
            if (bx1 >= pStitchInfo->nWrapX)
                bx1 -= pStitchInfo->nWidth;
            if (by0 >= pStitchInfo->nWrapY)
                by0 -= pStitchInfo->nHeight;
            if (by1 >= pStitchInfo->nWrapY)
                by1 -= pStitchInfo->nHeight;
        }
        bx0 &= BM;
        bx1 &= BM;
        by0 &= BM;
        by1 &= BM;
        int i = uLatticeSelector[bx0];
        int j = uLatticeSelector[bx1];
        int b00 = uLatticeSelector[i + by0];
        int b10 = uLatticeSelector[j + by0];
        int b01 = uLatticeSelector[i + by1];
        int b11 = uLatticeSelector[j + by1];
        double sx = s_curve(rx0);
        double sy = s_curve(ry0);
        const double* q = fGradient[nColorChannel][b00];
        double u = rx0 * q[0] + ry0 * q[1];
        q = fGradient[nColorChannel][b10];
        double v = rx1 * q[0] + ry0 * q[1];
        double a = lerp(sx, u, v);
        q = fGradient[nColorChannel][b01];
        u = rx0 * q[0] + ry1 * q[1];
        q = fGradient[nColorChannel][b11];
        v = rx1 * q[0] + ry1 * q[1];
        double b = lerp(sx, u, v);
        return lerp(sy, a, b);
    }

    // The sum of the octaves at pixel (x, y) of a tile of fTileWidth x fTileHeight.
    double turbulence(int nColorChannel, double x, double y, double fBaseFreqX, double fBaseFreqY, int nNumOctaves,
                      bool bFractalSum, bool bDoStitching, double fTileWidth, double fTileHeight,
                      const double* offsetsX, const double* offsetsY) const
    {
        StitchInfo stitch{};
        StitchInfo* pStitchInfo = nullptr;
        if (bDoStitching) {
            if (fBaseFreqX != 0.0) {
                double fLoFreq = std::floor(fTileWidth * fBaseFreqX) / fTileWidth;
                double fHiFreq = std::ceil(fTileWidth * fBaseFreqX) / fTileWidth;
                fBaseFreqX = fBaseFreqX / fLoFreq < fHiFreq / fBaseFreqX ? fLoFreq : fHiFreq;
            }
            if (fBaseFreqY != 0.0) {
                double fLoFreq = std::floor(fTileHeight * fBaseFreqY) / fTileHeight;
                double fHiFreq = std::ceil(fTileHeight * fBaseFreqY) / fTileHeight;
                fBaseFreqY = fBaseFreqY / fLoFreq < fHiFreq / fBaseFreqY ? fLoFreq : fHiFreq;
            }
            pStitchInfo = &stitch;
            stitch.nWidth = int(std::nearbyint(fTileWidth * fBaseFreqX));
            stitch.nWrapX = PerlinN + stitch.nWidth;
            stitch.nHeight = int(std::nearbyint(fTileHeight * fBaseFreqY));
            stitch.nWrapY = PerlinN + stitch.nHeight;
        }
        double fSum = 0.0;
        double ratio = 255;
        double fx = fBaseFreqX, fy = fBaseFreqY;
        for (int nOctave = 0; nOctave < nNumOctaves; nOctave++) {
            double vec[2] = {fx * (x + offsetsX[nOctave]), fy * (y + offsetsY[nOctave])};
            double n = noise2(nColorChannel, vec, pStitchInfo);
            fSum += ratio * (bFractalSum ? n : std::fabs(n));
            fx *= 2;
            fy *= 2;
            ratio /= 2;
            if (pStitchInfo != nullptr) {
                stitch.nWidth += stitch.nWidth;
                stitch.nWrapX = 2 * stitch.nWrapX - PerlinN;
                stitch.nHeight += stitch.nHeight;
                stitch.nWrapY = 2 * stitch.nWrapY - PerlinN;
            }
        }
        return fSum;
    }

    // The words of a width x height bitmap; `channels` 1, 2, 4, 8 as in the options.
    std::vector<uint32_t> render(int width, int height, double baseX, double baseY, int octaves, bool stitch,
                                 bool fractal, unsigned channels, bool gray, bool transparent, const double* offsetsX,
                                 const double* offsetsY) const
    {
        const double fx = baseX == 0 ? 0 : 1 / std::fabs(baseX);
        const double fy = baseY == 0 ? 0 : 1 / std::fabs(baseY);
        std::vector<unsigned> order;
        if (gray)
            order.push_back(7);
        else
            for (unsigned c : {1u, 2u, 4u})
                if (channels & c)
                    order.push_back(c);
        if (transparent && (channels & 8))
            order.push_back(8);
        std::vector<uint32_t> words;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int values[4];
                for (size_t k = 0; k < order.size(); ++k) {
                    double sum = turbulence(int(k), x, y, fx, fy, octaves, fractal, stitch && width > 0 && height > 0,
                                            width, height, offsetsX, offsetsY);
                    values[k] = fractal ? int(std::nearbyint(sum + 255)) >> 1 : int(std::nearbyint(sum));
                }
                int alpha = 255;
                if (!order.empty() && order.back() == 8)
                    alpha = std::clamp(values[order.size() - 1], 0, 255);
                uint32_t word = uint32_t(alpha) << 24;
                for (size_t k = 0; k < order.size(); ++k) {
                    if (order[k] == 8)
                        continue;
                    uint32_t v = uint32_t(std::clamp(values[k], 0, alpha));
                    word |= (order[k] & 1 ? v << 16 : 0) | (order[k] & 2 ? v << 8 : 0) | (order[k] & 4 ? v : 0);
                }
                words.push_back(word);
            }
        return words;
    }

private:
    static constexpr long RAND_m = 2147483647, RAND_a = 16807, RAND_q = 127773, RAND_r = 2836;
    static double s_curve(double t) { return t * t * (3. - 2. * t); }
    static double lerp(double t, double a, double b) { return a + t * (b - a); }

    int uLatticeSelector[BSize + BSize + 2];
    double fGradient[4][BSize + BSize + 2][2];
};

} // namespace vello::test
