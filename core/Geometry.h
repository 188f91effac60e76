// Single-precision vectors and the conversions between quaternions and the
// Euler angles stored in level files. Intermediate arithmetic is done in
// double precision, results are stored as 32-bit floats.
#pragma once

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  Vector3() = default;
  Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  float dot(const Vector3& b) const;

  Vector3& operator+=(const Vector3& b);
  Vector3& operator-=(const Vector3& b);
  Vector3& operator*=(float s);

  Vector3 operator+(const Vector3& b) const;
  Vector3 operator-(const Vector3& b) const;
  Vector3 operator*(float s) const;
  // Multiplication by the reciprocal of `s`.
  Vector3 operator/(float s) const;

  // Component-wise maximum in place: a component takes b's when it is less
  // than or equal to it (bounding boxes).
  Vector3& maximize(const Vector3& b);
  // Component-wise minimum in place: a component stays when it is less than
  // b's, else takes b's.
  Vector3& minimize(const Vector3& b);
};

Vector3 operator*(float s, const Vector3& v);
float Dot(const Vector3& a, const Vector3& b);
// Copies of `a` maximized / minimized with `b`.
Vector3 ComponentMax(const Vector3& a, const Vector3& b);
Vector3 ComponentMin(const Vector3& a, const Vector3& b);

// A rotation, stored x, y, z, w (w the scalar part), as 3DS files give it.
struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  Quaternion() = default;
  Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

// Euler angles in radians: x about X (roll), y about Y (pitch), z about Z (yaw),
// applied X first, then Y, then Z about fixed axes: q = qz * qy * qx.
// At pitch +-90 degrees (or with degenerate terms) roll is 0 and the whole
// turn about the vertical goes into yaw.
Vector3 QuaternionToEuler(const Quaternion& q);
Quaternion EulerToQuaternion(const Vector3& euler);
