// The three sign-in screens of the `_auth` area.
import { AuthLayout } from "./auth-layout";
import { ForgotPasswordForm } from "./forgot-password-form";
import { LoginForm } from "./login-form";
import { RegisterForm } from "./register-form";

export const LoginScreen = () => (
  <div data-screen="login">
    <AuthLayout>
      <LoginForm />
    </AuthLayout>
  </div>
);

export const RegisterScreen = () => (
  <div data-screen="register">
    <AuthLayout>
      <RegisterForm />
    </AuthLayout>
  </div>
);

export const ForgotPasswordScreen = () => (
  <div data-screen="forgot-password">
    <AuthLayout showTabs={false}>
      <ForgotPasswordForm />
    </AuthLayout>
  </div>
);
