import { render, screen } from "@testing-library/react";
import { App } from "./App";

test("the frame renders", () => {
  render(<App />);
  expect(screen.getByRole("main")).toHaveTextContent("Quorvane");
});
